#include "MpegDecoder.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/SystemCall.h>

#include <mpg123.h>
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace sonoloom::audiofile {

namespace {

ssize_t readSource(void* opaque, void* buffer, size_t bytes) {
    auto& source = *static_cast<MpegDecoder::Source*>(opaque);
    const ssize_t got = retryOnInterrupt(
        [&] { return ::pread(source.descriptor, buffer, bytes, source.start + source.position); });
    if (got > 0) {
        source.position += got;
    }
    return got;
}

off_t seekSource(void* opaque, off_t offset, int whence) {
    auto& source = *static_cast<MpegDecoder::Source*>(opaque);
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
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0 || version == 1 || layer == 4 ||
        bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return 0;
    }
    const bool mpeg1 = version == 3;
    const long bitrate = 1000L * kilobits[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bitrateIndex];
    const long rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const long padding = (header[2] >> 1) & 1;
    if (layer == 1) {
        return (12 * bitrate / rate + padding) * 4;
    }
    return (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

// The bytes of a frame whose header is at `at` in bytes, and the same kind of frame (version,
// layer, rate) as `kind`'s when that is given; 0 otherwise.
long frameAt(const std::string& bytes, std::size_t at, const unsigned char* kind = nullptr) {
    if (at + 4 > bytes.size()) {
        return 0;
    }
    const std::array<unsigned char, 4> header{
        static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
        static_cast<unsigned char>(bytes[at + 2]), static_cast<unsigned char>(bytes[at + 3])};
    if (kind != nullptr && (header[1] != kind[1] || (header[2] & 0x0C) != (kind[2] & 0x0C))) {
        return 0;
    }
    return frameBytes(header);
}

// Bytes of an ID3v2 tag at `at`, or 0.
long id3v2Bytes(const std::string& bytes, std::size_t at) {
    if (at + 10 > bytes.size() || bytes.compare(at, 3, "ID3") != 0) {
        return 0;
    }
    long size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        size = (size << 7) | (static_cast<unsigned char>(bytes[at + i]) & 0x7F);
    }
    const bool footer = (static_cast<unsigned char>(bytes[at + 5]) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

std::string readAt(int descriptor, off_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    const ssize_t got =
        retryOnInterrupt([&] { return ::pread(descriptor, bytes.data(), size, offset); });
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// A run this long is taken for frames, not for bytes that happen to look like a header.
constexpr int kRunFrames = 3;
// How far past a break to look for frames again.
constexpr std::size_t kResyncWindow = 1 << 20;

}  // namespace

void MpegDecoder::HandleDeleter::operator()(mpg123_handle_struct* decoder) const noexcept {
    mpg123_delete(decoder);
}

MpegDecoder::MpegDecoder(int descriptor, const std::string& displayName) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        throw FileError(ExitCode::InputUnreadable,
                        displayName + ": cannot read: " + std::strerror(errno));
    }
    source.descriptor = descriptor;
    source.size = status.st_size;
    fileSize = status.st_size;
    std::string error;
    handle = openHandle(source, error);
    if (!handle) {
        throw FileError(ExitCode::InputUnreadable,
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
    probe.position = 0;
    probe.sizeHidden = true;
    std::string error;
    const Handle prober = openHandle(probe, error);
    return prober && mpg123_length(prober.get()) > 0;
}

void MpegDecoder::findLength() {
    long rate = 0;
    int encoding = 0;
    mpg123_getformat(handle.get(), &rate, &channels, &encoding);
    sampleRate = rate;
    partHasXing = streamAnnouncesLength(source);
    if (!partHasXing) {
        mpg123_scan(handle.get());
    }
    const off_t length = mpg123_length(handle.get());
    announcedFrames = length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

std::size_t MpegDecoder::read(float* interleaved, std::size_t maxFrames) {
    const std::size_t frameSize = sizeof(float) * static_cast<std::size_t>(channels);
    auto* bytes = reinterpret_cast<unsigned char*>(interleaved);
    std::size_t filled = 0;
    while (!finished && filled < maxFrames * frameSize) {
        if (pendingRead < pending.size()) {
            const std::size_t floats = std::min(pending.size() - pendingRead,
                                                (maxFrames * frameSize - filled) / sizeof(float));
            std::memcpy(bytes + filled, pending.data() + pendingRead, floats * sizeof(float));
            pendingRead += floats;
            filled += floats * sizeof(float);
            continue;
        }
        bool partEnded = false;
        bool failed = false;
        if (converter) {
            partEnded = !convertSome() && pending.empty();
            failed = !failure.empty();
            if (!partEnded && !failed) {
                continue;
            }
        } else {
            std::size_t done = 0;
            const int status =
                mpg123_read(handle.get(), bytes + filled, maxFrames * frameSize - filled, &done);
            filled += done;
            failed = status != MPG123_DONE && status != MPG123_OK && status != MPG123_NEW_FORMAT;
            if (status != MPG123_DONE && !failed) {
                continue;
            }
            failure =
                failed ? "MPEG decoding failed: " + std::string(mpg123_strerror(handle.get())) : "";
        }
        if (!continueAfterPart()) {
            finished = true;
        } else {
            failure.clear();
        }
    }
    return filled / frameSize;
}

off_t MpegDecoder::partEnd() const {
    // The Xing count ends the part where it says; a file joined after it begins its own there.
    long xingFrames = -1;  // none: to where the run breaks
    if (const off_t counted = partHasXing ? mpg123_framelength(handle.get()) : 0; counted > 0) {
        xingFrames = static_cast<long>(counted) + 1;  // and the Xing/Info frame itself
    }
    // A part's own ID3v2 tag comes before its first frame: counted from there, the run would
    // break at once and the whole part be decoded again as the next.
    off_t at = source.start;
    while (const long tag = id3v2Bytes(readAt(source.descriptor, at, 10), 0)) {
        at += tag;
    }
    std::string window;
    off_t windowStart = 0;
    for (long frame = 0; xingFrames < 0 || frame < xingFrames; ++frame) {
        if (at + 4 > windowStart + static_cast<off_t>(window.size())) {
            windowStart = at;
            window = readAt(source.descriptor, at, 1 << 16);
        }
        const long bytes = frameAt(window, static_cast<std::size_t>(at - windowStart));
        if (bytes == 0) {
            break;
        }
        at += bytes;
    }
    return at;
}

off_t MpegDecoder::nextRunOfFrames(off_t from) const {
    // Window by window to the end of the file: junk of any length between two runs is stepped
    // over (and counted), never taken for the end.
    for (off_t windowStart = from; windowStart < fileSize;
         windowStart += static_cast<off_t>(kResyncWindow)) {
        const std::string bytes = readAt(source.descriptor, windowStart, kResyncWindow + 65536);
        std::size_t at = 0;
        // Tags between joined files are no damage: stepped over.
        while (windowStart == from && id3v2Bytes(bytes, at) != 0) {
            at += static_cast<std::size_t>(id3v2Bytes(bytes, at));
        }
        for (; at + 4 <= bytes.size() && at < kResyncWindow; ++at) {
            const long first = frameAt(bytes, at);
            if (first == 0) {
                continue;
            }
            const auto* kind = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            std::size_t next = at + static_cast<std::size_t>(first);
            int run = 1;
            for (long size; run < kRunFrames && (size = frameAt(bytes, next, kind)) > 0; ++run) {
                next += static_cast<std::size_t>(size);
            }
            // A shorter run that ends with the file is frames too.
            if (run == kRunFrames || windowStart + static_cast<off_t>(next) == fileSize) {
                return windowStart + static_cast<off_t>(at);
            }
        }
    }
    return -1;
}

void MpegDecoder::countSkipped(off_t from, off_t bytes) {
    if (bytes <= 0) {
        return;
    }
    firstSkipOffset = skippedBytes == 0 ? static_cast<std::uint64_t>(from) : firstSkipOffset;
    skippedBytes += static_cast<std::uint64_t>(bytes);
}

off_t MpegDecoder::skipInsidePart(off_t end) {
    // libmpg123 resyncs over short damage by itself and goes on, without a word: where its last
    // frame ends is where the part ends, and what it stepped over on the way is damage all the
    // same. Counted from where the walk broke, it would be decoded a second time.
    mpg123_frameinfo last{};
    const off_t lastFrame = mpg123_framepos(handle.get());
    if (lastFrame < 0 || mpg123_info(handle.get(), &last) != MPG123_OK) {
        return end;
    }
    const off_t decodedEnd = source.start + lastFrame + last.framesize;
    while (end < decodedEnd) {
        const off_t next = nextRunOfFrames(end);
        if (next < 0 || next >= decodedEnd) {
            return decodedEnd;
        }
        countSkipped(end, next - end);
        off_t at = next;
        for (std::string window = readAt(source.descriptor, at, 1 << 16); at < decodedEnd;) {
            const long bytes = frameAt(window, 0);
            if (bytes == 0) {
                break;
            }
            at += bytes;
            window = readAt(source.descriptor, at, 4);
        }
        end = at;
    }
    return std::max(end, decodedEnd);
}

bool MpegDecoder::continueAfterPart() {
    const off_t end = skipInsidePart(partEnd());
    if (end >= fileSize) {
        return false;
    }
    const off_t next = nextRunOfFrames(end);
    if (next <= source.start) {
        return false;
    }
    // libmpg123 keeps a pointer to the source it reads: the member, moved on to the new part.
    const Source previous = source;
    source.start = next;
    source.size = fileSize - next;
    source.position = 0;
    std::string error;
    Handle opened = openHandle(source, error);
    long rate = 0;
    int partChannels = 0;
    int encoding = 0;
    if (!opened || mpg123_getformat(opened.get(), &rate, &partChannels, &encoding) != MPG123_OK) {
        source = previous;
        return false;
    }
    // Another channel count cannot go on in the same output: left out, and said so.
    if (partChannels != channels) {
        leftOut = "the MPEG audio from byte " + std::to_string(next) + " on (" +
                  std::to_string(partChannels) + " channel(s) after " + std::to_string(channels) +
                  ")";
        source = previous;
        return false;
    }
    const std::string stepped = readAt(source.descriptor, end, 10);
    const off_t tag = id3v2Bytes(stepped, 0);
    countSkipped(end + tag, next - end - tag);
    handle = std::move(opened);
    partHasXing = streamAnnouncesLength(source);
    converter.reset();
    if (rate != sampleRate) {
        // Another rate goes on converted to the first part's, as ffmpeg joins such parts.
        SwrContext* made = nullptr;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels);
        if (swr_alloc_set_opts2(&made, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(sampleRate),
                                &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), 0,
                                nullptr) < 0 ||
            swr_init(made) < 0) {
            swr_free(&made);
            failure = "cannot convert the MPEG audio from byte " + std::to_string(next) +
                      " to the rate of the first part";
            return false;
        }
        converter.reset(made);
    }
    return true;
}

void MpegDecoder::ConverterDeleter::operator()(SwrContext* context) const noexcept {
    swr_free(&context);
}

bool MpegDecoder::convertSome() {
    constexpr std::size_t kChunk = 4096;
    const auto width = static_cast<std::size_t>(channels);
    partSamples.resize(kChunk * width);
    std::size_t done = 0;
    const int status =
        mpg123_read(handle.get(), reinterpret_cast<unsigned char*>(partSamples.data()),
                    partSamples.size() * sizeof(float), &done);
    const bool more = status == MPG123_OK || status == MPG123_NEW_FORMAT;
    const int frames = static_cast<int>(done / (sizeof(float) * width));
    // At the part's end the converter gives up what it holds (flushed with no input).
    const int room = swr_get_out_samples(converter.get(), more ? frames : 0) + 1;
    pending.assign(static_cast<std::size_t>(room) * width, 0.0f);
    pendingRead = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(pending.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(partSamples.data());
    int made = frames > 0 ? swr_convert(converter.get(), &out, room, &in, frames) : 0;
    if (!more) {
        out = reinterpret_cast<std::uint8_t*>(pending.data() +
                                              static_cast<std::size_t>(std::max(made, 0)) * width);
        made +=
            std::max(0, swr_convert(converter.get(), &out, room - std::max(made, 0), nullptr, 0));
    }
    pending.resize(static_cast<std::size_t>(std::max(made, 0)) * width);
    if (!more && status != MPG123_DONE) {
        failure = std::string("MPEG decoding failed: ") + mpg123_strerror(handle.get());
    }
    return more;
}

bool MpegDecoder::endsInPartialFrame() const {
    mpg123_frameinfo last{};
    const off_t partStart = mpg123_framepos(handle.get());
    if (!finished || partStart < 0 || mpg123_info(handle.get(), &last) != MPG123_OK) {
        return false;
    }
    const off_t lastStart = source.start + partStart;
    const off_t rest = fileSize - (lastStart + last.framesize);
    std::array<unsigned char, 4> lastHeader{};
    std::array<unsigned char, 4> next{};
    if (rest <= 0 ||
        ::pread(source.descriptor, lastHeader.data(), lastHeader.size(), lastStart) != 4) {
        return false;
    }
    const ssize_t got = ::pread(source.descriptor, next.data(), next.size(), fileSize - rest);
    if (got < 2 || next[0] != lastHeader[0] || next[1] != lastHeader[1]) {
        return false;
    }
    // The same kind of frame (version, layer, rate) starts there, and the file ends inside it.
    return got < 4 || ((next[2] & 0x0C) == (lastHeader[2] & 0x0C) && rest < frameBytes(next));
}

}  // namespace sonoloom::audiofile
