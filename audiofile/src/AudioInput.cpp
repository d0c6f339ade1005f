/*
 * Opens a named file or standard input and chooses how to decode it. A regular file goes to
 * libsndfile, with FFmpeg as fallback or for ADPCM WAV and MpegDecoder for MPEG. A non-regular
 * source is read through a PipeReader, either streamed as raw samples behind its parsed header or
 * spooled whole to a temporary file. read() draws from FFmpeg, then MpegDecoder, then libsndfile,
 * in that order of preference. When the first read returns nothing, read() runs checkEnd(), which
 * compares the frames read with the announced count and decoder errors, reports cuts through
 * truncated() and damage through damageWarning.
 */
#include "AudioInput.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/InterruptSignals.h>
#include <sonoloom/audiofile/PipeReader.h>
#include <sonoloom/audiofile/SndfileDescriptor.h>
#include <sonoloom/audiofile/StreamHeaderReader.h>
#include "MpegDecoder.h"
#include "SpoolFile.h"

#include "OggEndOfStream.h"
#include "SampleWidth.h"
#include "WaveChannelMask.h"
#include "WaveFactLength.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace sonoloom::audiofile {

namespace {

// Bytes per sample as a stream carries them on the wire, so that reads stay aligned to whole frames
// (1 for the codecs, whose streams are read byte by byte).
std::size_t streamBytesPerSample(int format) {
    return SampleWidth::bytesOf(format).value_or(1);
}

// Streamed WAV and AIFF writers that cannot seek back leave these placeholders as data length.
bool isPlaceholderLength(unsigned long long length) {
    // A length of 0 or of at least 0x7FFF0000 is taken as unknown, so checkHeaderComplete reports
    // no cut for it.
    return length == 0 || length >= 0x7FFF0000ULL;
}

}  // namespace

AudioInput::AudioInput(const std::string& inputPath, const std::optional<RawFormat>& raw,
                       bool strict)
    : path(inputPath), truncation(strict) {
    // Raw data has no header: the caller's rate, channels and sample format go into info before
    // opening, since libsndfile reads SF_FORMAT_RAW only from these, here always little-endian.
    if (raw) {
        info.samplerate = raw->sampleRate;
        info.channels = raw->channels;
        info.format = SF_FORMAT_RAW | raw->sampleFormat | SF_ENDIAN_LITTLE;
    }

    // Standard input needs no open; every later step uses source, which is either descriptor 0 or
    // the file opened below.
    int source = STDIN_FILENO;
    if (!isStandardInput()) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            // A missing path and an unreadable one end with different exit codes.
            if (errno == ENOENT || errno == ENOTDIR) {
                throw FileError(ExitCode::InputMissing, path + ": no such file");
            }
            throw FileError(ExitCode::InputUnreadable,
                            path + ": cannot read: " + std::strerror(errno));
        }
        // Checked before open, because opening a directory read-only can succeed and would only
        // fail later as unreadable audio.
        if (S_ISDIR(status.st_mode)) {
            throw FileError(ExitCode::InputUnreadable,
                            path + ": is a directory, not an audio file");
        }
        // Opened here rather than by libsndfile so that the system's reason can be reported.
        descriptor.value = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // descriptor is a Descriptor, whose destructor closes the value, so a throw from here on
        // does not leak it.
        if (descriptor.value < 0) {
            throw FileError(ExitCode::InputUnreadable,
                            path + ": cannot read: " + std::strerror(errno));
        }
        source = descriptor.value;
    }
    struct stat status {};
    // fstat on source rather than stat on path, so that standard input's kind is known too.
    if (::fstat(source, &status) != 0) {
        throw FileError(ExitCode::InputUnreadable,
                        getDisplayName() + ": cannot read: " + std::strerror(errno));
    }
    // Anything but a regular file (pipe, FIFO, terminal, device) is read once through PipeReader
    // instead of being handed to libsndfile to seek.
    stream = !S_ISREG(status.st_mode);
    if (stream) {
        openStream(source, raw);
    } else {
        if (status.st_size == 0 && !raw) {
            throw FileError(ExitCode::InputUnreadable,
                            isStandardInput() ? std::string("standard input: no data, not audio")
                                              : path + ": empty file, not audio");
        }
        // A failed open is not thrown here: file stays empty, FFmpeg gets its turn, and the check
        // below reports the failure.
        file.reset(SndfileDescriptor::open(source, SFM_READ, info, getDisplayName()));
        // wholeFile marks a descriptor holding the whole input. The FFmpeg fallback, the
        // channel-mask and fact readers, MpegDecoder and the Ogg end check all need it.
        wholeFile = source;
    }

    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool adpcmWave = file && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
                           (subtype == SF_FORMAT_IMA_ADPCM || subtype == SF_FORMAT_MS_ADPCM);
    // FFmpeg is tried when libsndfile could not open the file, and for IMA or MS ADPCM in WAV even
    // when it could. It is tried only on a whole file, and never for raw input, whose format came
    // from the caller.
    if ((!file || adpcmWave) && wholeFile >= 0 && !raw) {
        openWithFfmpeg();
    }
    // sf_strerror(nullptr) gives the error of libsndfile's last failed open.
    if (!file && !ffmpeg) {
        throw FileError(ExitCode::InputUnreadable, getDisplayName() +
                                                       ": not audio that libsndfile can read (" +
                                                       sf_strerror(nullptr) + ")");
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        throw FileError(ExitCode::InputUnreadable,
                        getDisplayName() + ": no usable sample rate or channel count");
    }
    // Only where libsndfile opened the file. In the FFmpeg-only case the channel mask came from
    // FFmpeg instead.
    if (wholeFile >= 0 && !raw && file) {
        channelMask = WaveChannelMask::read(wholeFile);
        stopAtFactLength();
    }
    // libsndfile stops MPEG audio at a length it may only have guessed: read to the real end.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && wholeFile >= 0) {
        // Once set, mpeg supplies both the samples and the announced frame count.
        mpeg = std::make_unique<MpegDecoder>(wholeFile, getDisplayName());
    }
    // Only a known count of zero is rejected here. An unknown count (nullopt) passes, and read()
    // catches an input that yields no frames.
    if (getAnnouncedFrames() == std::uint64_t{0}) {
        throw FileError(ExitCode::InputEmpty, getDisplayName() + ": no audio frames");
    }
    // Lengths in a header only mean something for files: a stream carries placeholders, and raw
    // data has no header at all.
    if (!raw && !stream && file) {
        // Spooled standard input also counts as a stream here, so its header lengths are not
        // checked.
        checkHeaderComplete();
    }
    if (raw && !stream) {
        checkWholeFrames(static_cast<std::uint64_t>(status.st_size));
    }
}

AudioInput::~AudioInput() = default;

void AudioInput::openWithFfmpeg() {
    try {
        // If libsndfile already opened the file (ADPCM WAV), a failing FFmpeg is ignored and
        // libsndfile does the reading.
        ffmpeg = std::make_unique<FfmpegDecoder>(wholeFile, getDisplayName());
    } catch (const FileError&) {
        if (file) {
            return;  // libsndfile's reading, as before
        }
        throw;
    }
    if (file) {
        return;  // libsndfile's header, FFmpeg's samples
    }
    // FFmpeg alone: info is filled from it and reported as WAV. A negative bit count maps to
    // float, 17 to 24 bits to PCM_24 (20 gives PCM_24), and 16 or fewer to PCM_16.
    info.samplerate = ffmpeg->getSampleRate();
    info.channels = ffmpeg->getChannels();
    const int bits = ffmpeg->getSourceBits();
    info.format = SF_FORMAT_WAV | (bits < 0    ? SF_FORMAT_FLOAT
                                   : bits > 24 ? SF_FORMAT_PCM_32
                                   : bits > 16 ? SF_FORMAT_PCM_24
                                               : SF_FORMAT_PCM_16);
    channelMask = ffmpeg->getChannelMask();
}

TagCopier AudioInput::getTags() const {
    // The constructor guarantees that file or ffmpeg is set, so ffmpeg is non-null whenever file
    // is empty.
    return file ? TagCopier(file.get()) : TagCopier(ffmpeg->getTags());
}

void AudioInput::checkFfmpegEnd() {
    // Containers round their durations (MKV to the millisecond): short by more is a cut.
    const std::optional<std::uint64_t> announced = ffmpeg->getAnnouncedFrames();
    // A twentieth of a second. At 48000 Hz, slack is 2400, so a stream announcing 96000 frames
    // counts as cut only below 93600 frames read.
    const auto slack = static_cast<std::uint64_t>(info.samplerate / 20);
    if (ffmpeg->isDurationTimed() && announced && framesRead + slack < *announced) {
        truncated("ends after " + std::to_string(framesRead) + " of " + std::to_string(*announced) +
                      " frames",
                  *announced - framesRead);
        // A cut found by length skips the read-failure and damaged-packet checks below.
        return;
    }
    if (const std::string& failure = ffmpeg->getReadFailure(); !failure.empty()) {
        // A read failure is a cut whose missing frame count is unknown.
        truncated(failure, std::nullopt);
    }
    if (const std::uint64_t damaged = ffmpeg->getDamagedPackets(); damaged > 0) {
        const std::string what = std::to_string(damaged) + (damaged == 1 ? " packet" : " packets") +
                                 " of " + ffmpeg->getDescription() + " could not be decoded";
        if (truncation.isStrict()) {
            throw FileError(ExitCode::InputUnreadable, getDisplayName() +
                                                           ": damaged audio: " + what +
                                                           " (--strict refuses damaged files)");
        }
        // Outside --strict the damage is only recorded; decoding has already gone on past it.
        damageWarning = getDisplayName() + ": damaged audio: " + what +
                        ", decoding went on after them (--strict refuses such files)";
    }
}

void AudioInput::stopAtFactLength() {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    // ffmpeg and sox stop GSM 6.10 there; ADPCM they read to the end of its last block.
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || subtype != SF_FORMAT_GSM610) {
        return;
    }
    // Only ever shorter: the padding of the last block. A longer count is the file's mistake.
    const std::optional<std::uint64_t> fact = WaveFactLength::read(wholeFile);
    // Example: libsndfile counts 1920 frames and the fact chunk says 1900. Then info.frames
    // becomes 1900, and read() caps output at 1900 through factFrames. A fact count of 0, or one
    // at or above the frame count, changes nothing.
    if (fact && *fact > 0 && info.frames > 0 && *fact < static_cast<std::uint64_t>(info.frames)) {
        info.frames = static_cast<sf_count_t>(*fact);
        factFrames = fact;
    }
}

void AudioInput::checkWholeFrames(std::uint64_t bytes) {
    // A codec's bytes are not cut into frames: any count is whole.
    const std::uint64_t sampleBytes = SampleWidth::bytesOf(info.format).value_or(1);
    const std::uint64_t frameBytes = sampleBytes * static_cast<std::uint64_t>(info.channels);
    // libsndfile drops the bytes after the last whole frame without a word.
    if (const std::uint64_t rest = bytes % frameBytes; rest != 0) {
        truncated("it ends in a partial frame: " + std::to_string(rest) + " of " +
                      std::to_string(frameBytes) + " bytes",
                  std::uint64_t{1});
    }
}

void AudioInput::openStream(int source, const std::optional<RawFormat>& raw) {
    // The wake descriptor lets an interrupt end a read that blocks on the pipe.
    pipe = std::make_unique<PipeReader>(source, InterruptSignals::wakeDescriptor());
    SF_INFO encoding = info;
    int reportedFormat = info.format;
    if (!raw) {
        const StreamHeaderReader header(*pipe);
        // An interrupt while the header was being read ends the run without a message.
        if (pipe->wasInterrupted()) {
            throw FileError(ExitCode::Interrupted, "");
        }
        if (header.getConsumed().empty()) {
            throw FileError(ExitCode::InputUnreadable, getDisplayName() + ": no data, not audio");
        }
        // A header that cannot be read in one pass makes the whole input go to a temporary file.
        // libsndfile then opens that file as usual, and the consumed header bytes are written
        // first so nothing is lost.
        if (!header.isStreamable()) {
            spool = std::make_unique<SpoolFile>();
            spool->write(header.getConsumed().data(), header.getConsumed().size());
            if (!spool->copyRestOf(*pipe)) {
                throw FileError(ExitCode::Interrupted, "");
            }
            // Without pipe, getAnnouncedFrames and read() treat the spool like a file; stream
            // stays true, so header lengths go unchecked.
            pipe.reset();
            wholeFile = spool->rewindForReading();
            file.reset(SndfileDescriptor::open(wholeFile, SFM_READ, info, getDisplayName()));
            return;
        }
        reportedFormat = header.getFormat();
        channelMask = header.getChannelMask();
        encoding.samplerate = header.getSampleRate();
        encoding.channels = header.getChannels();
        encoding.format = header.getSampleEncoding();
        if (const std::optional<std::uint64_t> bytes = header.getDataBytes()) {
            pipe->setRemaining(*bytes);
            if (encoding.channels > 0) {
                // Example: 40000 data bytes of 16-bit stereo give 40000 / (2 × 2) = 10000
                // announced frames. With no channel count, the frame count stays unknown.
                streamAnnouncedFrames = *bytes / (streamBytesPerSample(encoding.format) *
                                                  static_cast<std::size_t>(encoding.channels));
            }
        }
    }
    // Reads are kept to whole frames. max(1, …) keeps the alignment above zero when the channel
    // count is missing.
    pipe->alignReadsTo(streamBytesPerSample(encoding.format) *
                       static_cast<std::size_t>(std::max(1, encoding.channels)));
    // The samples alone, as raw PCM: nothing for libsndfile to seek.
    file.reset(sf_open_virtual(PipeReader::getVirtualIo(), SFM_READ, &encoding, pipe.get()));
    info.samplerate = encoding.samplerate;
    info.channels = encoding.channels;
    // libsndfile decodes the samples with encoding, but callers see the header's own format in
    // info.format.
    info.format = reportedFormat;
}

AudioInput::Descriptor::~Descriptor() {
    if (value >= 0) {
        ::close(value);
    }
}

std::optional<std::uint64_t> AudioInput::getAnnouncedFrames() const {
    // Order matters: a pipe's header count comes first, then the MPEG decoder's. libsndfile's
    // count is unknown when negative or SF_COUNT_MAX.
    if (pipe) {
        return streamAnnouncedFrames;
    }
    if (mpeg) {
        return mpeg->getAnnouncedFrames();
    }
    if (ffmpeg && !file) {
        // The container's duration is FFmpeg's estimate (a video's, a bit rate's, rounded to the
        // millisecond), no promise of a frame count: kept for telling a cut only.
        return std::nullopt;
    }
    if (info.frames < 0 || info.frames == SF_COUNT_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.frames);
}

std::string AudioInput::getDisplayName() const {
    return isStandardInput() ? std::string("standard input") : path;
}

void AudioInput::truncated(const std::string& why, std::optional<std::uint64_t> missingFrames) {
    // Every cut found is passed to truncation.handle, together with the display name and the
    // sample rate.
    truncation.handle(getDisplayName(), why, missingFrames, info.samplerate);
}

void AudioInput::checkHeaderComplete() {
    // libsndfile quietly shortens a data chunk that runs past the end of the file and only notes
    // it in its log ("data : 131072 (should be 49956)"), so the log is the one place to look.
    char log[8192] = {};
    sf_command(file.get(), SFC_GET_LOG_INFO, log, sizeof(log));
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string chunk;
        std::string colon;
        unsigned long long announced = 0;
        // Lines look like "data : 131072 (should be 49956)". words.fail() rejects lines without a
        // number in the third field.
        words >> chunk >> colon >> announced;
        if ((chunk == "data" || chunk == "SSND") && colon == ":" && !words.fail()) {
            const std::size_t should = line.find("(should be ");
            if (should != std::string::npos && !isPlaceholderLength(announced)) {
                const unsigned long long actual =
                    std::strtoull(line.c_str() + should + 11, nullptr, 10);
                if (actual < announced) {
                    // libsndfile has already shortened the frame count to what is there.
                    const unsigned long long frameBytes =
                        info.frames > 0 ? actual / static_cast<unsigned long long>(info.frames) : 0;
                    truncated("its header announces " + std::to_string(announced) +
                                  " bytes of audio, the file holds " + std::to_string(actual),
                              frameBytes > 0
                                  ? std::optional<std::uint64_t>((announced - actual) / frameBytes)
                                  : std::nullopt);
                }
            }
        }
        // Any chunk the log reports as running past the file's end is a cut of unknown size.
        if (line.find("> file length") != std::string::npos) {
            truncated("a chunk runs past the end of the file", std::nullopt);
        }
    }
}

std::size_t AudioInput::read(float* interleaved, std::size_t maxFrames) {
    if (finished || maxFrames == 0) {
        return 0;
    }
    // Example: factFrames 1900 and framesRead 1800 allow at most 100 more frames. At 1900 the cap
    // is 0, and read() goes straight to the end checks.
    if (factFrames) {
        // Not into the last block's padding.
        maxFrames = static_cast<std::size_t>(
            std::min<std::uint64_t>(maxFrames, *factFrames - std::min(framesRead, *factFrames)));
    }
    // A negative result from sf_readf_float is taken as 0, the end.
    const std::size_t got =
        maxFrames == 0 ? 0
        : ffmpeg       ? ffmpeg->read(interleaved, maxFrames)
        : mpeg
            ? mpeg->read(interleaved, maxFrames)
            : static_cast<std::size_t>(std::max<sf_count_t>(
                  0, sf_readf_float(file.get(), interleaved, static_cast<sf_count_t>(maxFrames))));
    if (got > 0) {
        framesRead += got;
        return got;
    }
    // After the first empty read, every later call returns 0 at once without repeating the checks.
    finished = true;
    // With standard input cut short by an interrupt, no end check runs.
    if (pipe && pipe->wasInterrupted()) {
        // Cut short on purpose: what came is all there is.
        return 0;
    }
    if (pipe && !pipe->getFailure().empty()) {
        throw FileError(ExitCode::InputUnreadable, pipe->getFailure());
    }
    checkEnd();
    // checkEnd may have recorded a cut: with nothing read before it, the input is refused as
    // truncated rather than as empty.
    if (framesRead == 0 && !getTruncationWarning().empty()) {
        throw FileError(ExitCode::InputTruncated,
                        getDisplayName() + ": truncated file, without any audio before the cut");
    }
    if (framesRead == 0) {
        throw FileError(ExitCode::InputEmpty, getDisplayName() + ": no audio frames");
    }
    return 0;
}

void AudioInput::checkSkipped() {
    if (!mpeg || (mpeg->getSkippedBytes() == 0 && mpeg->getLeftOut().empty())) {
        return;
    }
    // Outside --strict, skipped bytes set damageWarning. Left-out parts are then added to it after
    // "; ".
    if (mpeg->getSkippedBytes() > 0) {
        const std::string what = std::to_string(mpeg->getSkippedBytes()) +
                                 " bytes that are no MPEG frames, from byte " +
                                 std::to_string(mpeg->getFirstSkipOffset());
        if (truncation.isStrict()) {
            throw FileError(ExitCode::InputUnreadable, getDisplayName() +
                                                           ": damaged MPEG audio: " + what +
                                                           " (--strict refuses damaged files)");
        }
        damageWarning = getDisplayName() + ": damaged MPEG audio: skipped " + what +
                        ", decoding went on after them (--strict refuses such files)";
    }
    if (!mpeg->getLeftOut().empty()) {
        const std::string what = getDisplayName() + ": left out " + mpeg->getLeftOut();
        if (truncation.isStrict()) {
            throw FileError(ExitCode::InputUnreadable,
                            what + " (--strict refuses files it cannot read whole)");
        }
        damageWarning += (damageWarning.empty() ? "" : "; ") + what;
    }
}

void AudioInput::checkEnd() {
    // Only ffmpeg's own checks run then; the fact cap, MPEG skips and libsndfile's log are not
    // consulted.
    if (ffmpeg) {
        // Its duration is the container's word, often an estimate: only errors tell of damage.
        checkFfmpegEnd();
        return;
    }
    checkSkipped();
    const std::optional<std::uint64_t> announced = getAnnouncedFrames();
    const std::optional<std::uint64_t> missing =
        announced && framesRead < *announced ? std::optional<std::uint64_t>(*announced - framesRead)
                                             : std::nullopt;
    // Read after the last read, so it holds what libsndfile logged while decoding.
    char log[8192] = {};
    sf_command(file.get(), SFC_GET_LOG_INFO, log, sizeof(log));
    const std::string failure = mpeg                                      ? mpeg->getFailure()
                                : sf_error(file.get()) != SF_ERR_NO_ERROR ? sf_strerror(file.get())
                                                                          : std::string();
    // The first match wins: an error, then the silent case of MPEG damage, then a short count,
    // then a partial MPEG frame, then an Ogg stream without its end marker.
    if (!failure.empty()) {
        truncated(failure, missing);
    } else if (missing && mpeg && mpeg->getSkippedBytes() > 0) {
        // Short of the Xing count by the frames the damage took: said as damage, not as a cut.
    } else if (missing) {
        truncated("ends after " + std::to_string(framesRead) + " of " + std::to_string(*announced) +
                      " frames",
                  missing);
    } else if (mpeg && mpeg->endsInPartialFrame()) {
        truncated("it ends in a partial MPEG frame", std::nullopt);
    } else if (std::strstr(log, "ended unexpectedly") != nullptr && !endsAsAWholeOggStream()) {
        truncated("the stream ends without its end marker", std::nullopt);
    }
}

bool AudioInput::endsAsAWholeOggStream() const {
    // The log's complaint is overruled when the Ogg file itself ends whole; this is only checked
    // where the whole file is at hand.
    return (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && wholeFile >= 0 &&
           OggEndOfStream::isComplete(wholeFile);
}

}  // namespace sonoloom::audiofile
