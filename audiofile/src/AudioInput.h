#pragma once

#include <sonoloom/audiofile/PipeReader.h>
#include <sonoloom/audiofile/RawFormat.h>
#include <sonoloom/audiofile/TagCopier.h>
#include "FfmpegDecoder.h"
#include "MpegDecoder.h"
#include "SpoolFile.h"
#include "TruncationPolicy.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

// What AudioFileReader does (see there). Reads one input with libsndfile as interleaved normalised
// floats. "-" is standard input. A regular file, named or redirected into standard input, is read
// as a file. A pipe, FIFO or terminal is read as its data arrives: raw PCM, WAV and AU are decoded
// as they come (see StreamHeaderReader); any other container is first copied to an unnamed
// temporary file, since libsndfile seeks in it. MP3 and MP2 are decoded with libmpg123 (see
// MpegDecoder). What libsndfile cannot read (AAC in M4A/MP4, the audio of MKV and WebM videos,
// ...), and ADPCM WAV, which it decodes otherwise than ffmpeg and sox, are read through FFmpeg's
// libraries (see FfmpegDecoder). Every bad-input case throws FileError with its own exit status.
class AudioInput {
public:
    // Throws FileError: InputMissing, InputUnreadable (also: not audio), InputEmpty, and
    // InputTruncated when strict (otherwise a truncated file is read up to where it ends).
    AudioInput(const std::string& path, const std::optional<RawFormat>& raw, bool strict = true);

    // Out of line: the decoders it holds are the library's own.
    ~AudioInput();

    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    int getSampleRate() const { return info.samplerate; }
    int getChannels() const { return info.channels; }
    // Full SF_FORMAT_* value (container, sample format, byte order). For an input only FFmpeg
    // reads: WAV with the PCM that holds its samples (16-bit for lossy codecs).
    int getFormat() const { return info.format; }
    // Frames the header announces; nullopt when the container does not say.
    std::optional<std::uint64_t> getAnnouncedFrames() const;
    const std::string& getPath() const { return path; }
    // The open file, for what libsndfile keeps beside the audio (channel map); null for an input
    // only FFmpeg reads.
    SNDFILE* getHandle() const { return file.get(); }
    // The input's tags, by libsndfile or FFmpeg.
    TagCopier getTags() const;
    bool isStandardInput() const { return path == "-"; }
    // A pipe, FIFO or terminal rather than a regular file: an interrupt ends it like its end,
    // keeping what came (a spooled copy included).
    bool isStream() const { return stream; }
    // The speaker mask of a WAVE_FORMAT_EXTENSIBLE input, as it is; nothing for other inputs.
    std::optional<std::uint32_t> getChannelMask() const { return channelMask; }
    // A stream whose reading an interrupt ended before its writer did.
    bool wasCutShort() const { return pipe && pipe->wasInterrupted(); }

    // Reads up to maxFrames frames into interleaved; 0 at the end. From a stream, waits for at
    // least one frame and returns what has come; 0 also once interrupted. Throws FileError
    // (InputTruncated) when the data is cut off or corrupt and the reader is strict.
    std::size_t read(float* interleaved, std::size_t maxFrames);
    // Not strict: what was found missing, for a warning; empty for a whole file.
    // A cut, or else bytes skipped inside an MPEG stream; empty for a sound input.
    const std::string& getTruncationWarning() const {
        return truncation.getWarning().empty() ? damageWarning : truncation.getWarning();
    }

    // The name used in messages: the path, or "standard input".
    std::string getDisplayName() const;

private:
    // Opens a descriptor that cannot seek: decoded as it arrives, or spooled.
    void openStream(int streamDescriptor, const std::optional<RawFormat>& raw);
    void checkHeaderComplete();
    // A GSM 6.10 WAV ends where its fact chunk says, before the last block's padding.
    void stopAtFactLength();
    // Headerless data whose size is no whole number of frames was cut.
    void checkWholeFrames(std::uint64_t bytes);
    // At the end of the data: was it where the file said it would be, and whole?
    void checkEnd();
    void truncated(const std::string& why, std::optional<std::uint64_t> missingFrames);
    // Warns of (or, strict, refuses) bytes an MPEG stream's decoding skipped.
    void checkSkipped();
    // Opens the whole file through FFmpeg; libsndfile's handle stays for what it read.
    void openWithFfmpeg();
    // Warns of (or, strict, refuses) what FFmpeg could not read or decode.
    void checkFfmpegEnd();
    // libsndfile's log calls some complete short Ogg files cut off; their pages can say otherwise.
    bool endsAsAWholeOggStream() const;

    // Owned descriptor, closed here only: libsndfile reads through a duplicate of it.
    struct Descriptor {
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
        int value = -1;
    };
    struct SndfileCloser {
        void operator()(SNDFILE* handle) const noexcept { sf_close(handle); }
    };

    // Released in reverse order, the handle before what it reads, and, being members, also when
    // the constructor refuses a file.
    std::string path;
    Descriptor descriptor;
    std::unique_ptr<PipeReader> pipe;  // a stream decoded as it arrives
    std::unique_ptr<SpoolFile> spool;  // a stream copied to disk first
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    std::unique_ptr<MpegDecoder> mpeg;      // reads MPEG audio instead of libsndfile
    std::unique_ptr<FfmpegDecoder> ffmpeg;  // reads what libsndfile cannot, or not as ffmpeg does
    int wholeFile = -1;  // the regular file or spool that libsndfile reads: Ogg pages, MPEG audio
    SF_INFO info{};
    std::optional<std::uint64_t> streamAnnouncedFrames;
    std::optional<std::uint32_t> channelMask;
    std::optional<std::uint64_t> factFrames;  // where a block-coded WAV's audio ends
    std::uint64_t framesRead = 0;
    bool stream = false;
    bool finished = false;
    TruncationPolicy truncation;
    std::string damageWarning;
};

}  // namespace sonoloom::audiofile
