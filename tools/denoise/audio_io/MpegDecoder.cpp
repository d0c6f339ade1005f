/*
 * Decodes MPEG audio through libmpg123 with reader callbacks over a Source that reads the
 * descriptor with pread at its own position. The constructor learns the file size and opens a
 * handle set to 32-bit float output. findLength then records the channel count and frame count,
 * scanning the stream when it announces no length. read() fills whole frames and records a
 * decoding error instead of throwing; endsInPartialFrame looks at the bytes after the last frame.
 */
#include "audio_io/MpegDecoder.h"

#include "common/ToolError.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace sonoloom::tools::denoise {

namespace {

// Returns pread's result to libmpg123: bytes read, 0 at the end of the file, or -1 after any error
// other than EINTR, which is retried.
ssize_t readSource(void* opaque, void* buffer, size_t bytes) {
    auto& source = *static_cast<MpegDecoder::Source*>(opaque);
    ssize_t got = 0;
    do {
        got = ::pread(source.descriptor, buffer, bytes, source.position);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        source.position += got;
    }
    return got;
}

off_t seekSource(void* opaque, off_t offset, int whence) {
    auto& source = *static_cast<MpegDecoder::Source*>(opaque);
    // Refusing SEEK_END while sizeHidden keeps libmpg123 from learning the file size.
    if (whence == SEEK_END && source.sizeHidden) {
        return -1;
    }
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.position : source.size;
    if (base + offset < 0) {
        return -1;
    }
    source.position = base + offset;
    return source.position;
}

// Bytes of the whole frame that a 4-byte MPEG audio header starts; 0 when it is no header.
long frameBytes(const std::array<unsigned char, 4>& header) {
    static constexpr std::array<std::array<int, 15>, 5> kilobits{{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2 II, III
    }};
    static constexpr std::array<long, 3> rates{44100, 48000, 32000};
    const int version = (header[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = 4 - ((header[1] >> 1) & 3);
    const int bitrateIndex = header[2] >> 4;
    const int rateIndex = (header[2] >> 2) & 3;
    // Rejects bytes without the frame sync bits, and field values that the tables cannot turn into
    // a size.
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 ||
        bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return 0;
    }
    const bool mpeg1 = version == 3;
    const long bitrate = 1000L * kilobits[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bitrateIndex];
    // The rate halves for MPEG-2 and quarters for MPEG-2.5, so rate index 0 gives 44100, 22050 or
    // 11025 Hz.
    const long rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const long padding = (header[2] >> 1) & 1;
    if (layer == 1) {
        return (12 * bitrate / rate + padding) * 4;
    }
    // For example, 128000 bit/s MPEG-1 layer III at 44100 Hz gives 144 * 128000 / 44100 = 417
    // bytes, or 418 with padding.
    return (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

}  // namespace

void MpegDecoder::HandleDeleter::operator()(mpg123_handle_struct* decoder) const noexcept {
    mpg123_delete(decoder);
}

MpegDecoder::MpegDecoder(int descriptor, const std::string& displayName) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        throw ToolError(ExitCode::InputUnreadable,
                        displayName + ": cannot read: " + std::strerror(errno));
    }
    source.descriptor = descriptor;
    source.size = status.st_size;
    std::string error;
    handle = openHandle(source, error);
    if (!handle) {
        throw ToolError(ExitCode::InputUnreadable,
                        displayName + ": not MPEG audio that libmpg123 can read (" + error + ")");
    }
    findLength();
}

MpegDecoder::~MpegDecoder() = default;

MpegDecoder::Handle MpegDecoder::openHandle(Source& from, std::string& error) {
    int status = MPG123_OK;
    Handle opened(mpg123_new(nullptr, &status));
    if (!opened) {
        error = mpg123_plain_strerror(status);
        return nullptr;
    }
    // libsndfile's settings, so that the samples are the ones it gives; quiet, since it would
    // write to standard error.
    mpg123_param(opened.get(), MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
    long flags = MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET;
#if MPG123_API_VERSION >= 45
    flags |= MPG123_NO_FRANKENSTEIN;
#endif
    mpg123_param(opened.get(), MPG123_ADD_FLAGS, flags, 0.0);
    long rate = 0;
    int channelCount = 0;
    int encoding = 0;
    // Each step runs only if the previous one succeeded. format_none followed by format allows
    // only 32-bit float at the stream's own rate and channel count.
    if (mpg123_replace_reader_handle(opened.get(), readSource, seekSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(opened.get(), &from) != MPG123_OK ||
        mpg123_getformat(opened.get(), &rate, &channelCount, &encoding) != MPG123_OK ||
        mpg123_format_none(opened.get()) != MPG123_OK ||
        mpg123_format(opened.get(), rate, channelCount, MPG123_ENC_FLOAT_32) != MPG123_OK) {
        error = mpg123_strerror(opened.get());
        return nullptr;
    }
    return opened;
}

bool MpegDecoder::streamAnnouncesLength(const Source& whole) {
    // Without the file size libmpg123 cannot guess a length, so any length it has is the
    // stream's own.
    Source probe = whole;
    // A copy, so the probe's reads move neither the main Source's position nor its size flag.
    probe.position = 0;
    probe.sizeHidden = true;
    std::string error;
    const Handle prober = openHandle(probe, error);
    return prober && mpg123_length(prober.get()) > 0;
}

void MpegDecoder::findLength() {
    long rate = 0;
    int encoding = 0;
    // Sets channels, which read() needs for its frame size.
    mpg123_getformat(handle.get(), &rate, &channels, &encoding);
    if (!streamAnnouncesLength(source)) {
        mpg123_scan(handle.get());
    }
    const off_t length = mpg123_length(handle.get());
    announcedFrames = length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

std::size_t MpegDecoder::read(float* interleaved, std::size_t maxFrames) {
    const std::size_t frameSize = sizeof(float) * static_cast<std::size_t>(channels);
    auto* bytes = reinterpret_cast<unsigned char*>(interleaved);
    std::size_t filled = 0;
    // mpg123_read may return fewer bytes than asked, so the loop runs until the buffer is full or
    // decoding stops. NEW_FORMAT is not an error, since the output format was fixed at open. With
    // 2 channels a frame is 8 bytes, and a partial frame left in the buffer is not counted.
    while (!finished && filled < maxFrames * frameSize) {
        std::size_t done = 0;
        const int status =
            mpg123_read(handle.get(), bytes + filled, maxFrames * frameSize - filled, &done);
        filled += done;
        if (status == MPG123_DONE) {
            finished = true;
        } else if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            failure = std::string("MPEG decoding failed: ") + mpg123_strerror(handle.get());
            finished = true;
        }
    }
    return filled / frameSize;
}

bool MpegDecoder::endsInPartialFrame() const {
    mpg123_frameinfo last{};
    const off_t lastStart = mpg123_framepos(handle.get());
    // Only answers once decoding is done; lastStart is where libmpg123's last frame began.
    if (!finished || lastStart < 0 || mpg123_info(handle.get(), &last) != MPG123_OK) {
        return false;
    }
    const off_t rest = source.size - (lastStart + last.framesize);
    std::array<unsigned char, 4> lastHeader{};
    std::array<unsigned char, 4> next{};
    if (rest <= 0 ||
        ::pread(source.descriptor, lastHeader.data(), lastHeader.size(), lastStart) != 4) {
        return false;
    }
    const ssize_t got = ::pread(source.descriptor, next.data(), next.size(), source.size - rest);
    // At least the first two header bytes must match the last frame's. If fewer than four bytes
    // remain, that counts as a cut frame. Otherwise, a rest of 100 bytes before a 418-byte frame
    // of the same rate means the file ends inside it.
    if (got < 2 || next[0] != lastHeader[0] || next[1] != lastHeader[1]) {
        return false;
    }
    // The same kind of frame (version, layer, rate) starts there, and the file ends inside it.
    return got < 4 || ((next[2] & 0x0C) == (lastHeader[2] & 0x0C) && rest < frameBytes(next));
}

}  // namespace sonoloom::tools::denoise
