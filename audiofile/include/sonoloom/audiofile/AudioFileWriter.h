#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sonoloom/audiofile/AtomicFile.h>

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::audiofile {

class AudioOutput;

/// Writes one output from interleaved normalised floats, with libsndfile. A file is written to a
/// temporary file beside its final name and renamed into place by commit(); without commit()
/// nothing appears. "-" is standard output, written as the audio comes: a regular file redirected
/// there gets its header completed on commit(); a pipe gets a header that needs no completing (see
/// StreamHeaderWriter), so only WAV, AU and raw PCM can go there. So does a path that names a FIFO
/// or a character device. M4A (AAC) is written through FFmpeg's libraries, to a file only: it is
/// completed at its end.
///
/// Not thread-safe: one thread at a time uses a writer. write() allocates nothing.
class SONOLOOM_AUDIOFILE_API AudioFileWriter {
public:
    /// Whether the output's length is known before writing. A WAV file of unknown length is
    /// written as RF64 that libsndfile turns back into WAV when it closes, if the data fits in
    /// WAV's 32-bit sizes, as ffmpeg's "-rf64 auto" does; beyond 4 GiB the header would wrap.
    enum class Length {
        Known,   ///< the frames to come are known
        Unknown  ///< a stream: the header cannot say
    };

    /// `format`: full SF_FORMAT_* value (see OutputFormatChooser). `existing`: whether a file that
    /// appears at `path` during the run may be replaced. `channelMask`: a WAV output's speaker
    /// mask, written as it is. Throws FileError: OutputDirUnusable, or Failure when the format
    /// cannot be written (to a pipe: cannot be written front to back).
    AudioFileWriter(const std::string& path, int sampleRate, int channels, int format,
                    AtomicFile::Existing existing, Length length = Length::Known,
                    std::optional<std::uint32_t> channelMask = std::nullopt);
    /// Without commit(), removes the temporary file: nothing appears at the path.
    ~AudioFileWriter();

    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    /// The open file, for what libsndfile keeps beside the audio (tags, set before any audio);
    /// null for M4A.
    SNDFILE* getHandle() const;
    /// An M4A output's tags, by FFmpeg's names, before any audio.
    void setTags(const std::vector<std::pair<std::string, std::string>>& tags);

    /// Appends `frames` frames. Throws FileError: Failure on a write error, BrokenPipe when
    /// standard output's reader is gone.
    void write(const float* interleaved, std::size_t frames);
    /// Completes the file and puts it in place. Throws FileError (Failure).
    void commit();
    /// After commit(): whether a WAV of unknown length had to stay RF64.
    bool grewIntoRf64() const;

private:
    std::unique_ptr<AudioOutput> output;
};

}  // namespace sonoloom::audiofile
