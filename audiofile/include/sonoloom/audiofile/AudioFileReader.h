#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sonoloom/audiofile/RawFormat.h>
#include <sonoloom/audiofile/TagCopier.h>

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

class AudioInput;

/// Reads one input as interleaved normalised floats. "-" is standard input. A regular file, named
/// or redirected into standard input, is read as a file. A pipe, FIFO or terminal is read as its
/// data arrives: raw PCM, WAV and AU are decoded as they come (see StreamHeaderReader); any other
/// container is first copied to an unnamed temporary file. libsndfile reads its formats; MP3 and
/// MP2 are decoded with libmpg123 to their real length; what libsndfile cannot read (AAC in
/// M4A/MP4, the audio of MKV and WebM videos, ...), and ADPCM WAV, which it decodes otherwise than
/// ffmpeg and sox, are read through FFmpeg's libraries. Every bad input throws FileError with its
/// own exit status.
///
/// Not thread-safe: one thread at a time uses a reader.
class SONOLOOM_AUDIOFILE_API AudioFileReader {
public:
    /// Opens `path` ("-": standard input); `raw` reads headerless data as that format. Throws
    /// FileError: InputMissing, InputUnreadable (also: not audio), InputEmpty, and
    /// InputTruncated when `strict` (otherwise a truncated file is read up to where it ends).
    AudioFileReader(const std::string& path, const std::optional<RawFormat>& raw,
                    bool strict = true);
    ~AudioFileReader();

    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int getSampleRate() const;  ///< frames per second
    int getChannels() const;    ///< samples per frame
    /// Full SF_FORMAT_* value (container, sample format, byte order). For an input only FFmpeg
    /// reads: WAV with the PCM that holds its samples (16-bit for lossy codecs).
    int getFormat() const;
    /// Frames the header announces; nullopt when the container does not say.
    std::optional<std::uint64_t> getAnnouncedFrames() const;
    const std::string& getPath() const;  ///< as given, "-" for standard input
    /// The open file, for what libsndfile keeps beside the audio (channel map); null for an input
    /// only FFmpeg or libmpg123 reads.
    SNDFILE* getHandle() const;
    /// The input's tags, by libsndfile or FFmpeg.
    TagCopier getTags() const;
    bool isStandardInput() const;  ///< the path is "-"
    /// A pipe, FIFO or terminal rather than a regular file: an interrupt ends it like its end,
    /// keeping what came (a spooled copy included).
    bool isStream() const;
    /// The speaker mask of a WAVE_FORMAT_EXTENSIBLE input, as it is; nothing for other inputs.
    std::optional<std::uint32_t> getChannelMask() const;
    /// A stream whose reading an interrupt ended before its writer did.
    bool wasCutShort() const;

    /// Reads up to `maxFrames` frames into `interleaved`; 0 at the end. From a stream, waits for at
    /// least one frame and returns what has come; 0 also once interrupted. Throws FileError
    /// (InputTruncated) when the data is cut off or corrupt and the reader is strict.
    std::size_t read(float* interleaved, std::size_t maxFrames);
    /// Not strict: a cut, or else bytes skipped inside an MPEG stream, for a warning; empty for a
    /// sound input.
    const std::string& getTruncationWarning() const;

    /// The name used in messages: the path, or "standard input".
    std::string getDisplayName() const;

private:
    std::unique_ptr<AudioInput> input;
};

}  // namespace sonoloom::audiofile
