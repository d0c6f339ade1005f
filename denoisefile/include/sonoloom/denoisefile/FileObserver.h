#pragma once

#include <sonoloom/denoisefile/Export.h>

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoise/Settings.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sonoloom::denoisefile {

/// The input as it opened.
struct OpenedInput {
    int sampleRate = 0;                            ///< in Hz
    unsigned channels = 0;                         ///< of every frame
    std::optional<std::uint64_t> announcedFrames;  ///< when its header says
    bool stream = false;                           ///< a pipe, FIFO or terminal
};

/// The audio output once it is in place, for what is written beside it.
struct WrittenOutput {
    /// The denoiser, finished: its quality figures and voice activity (every block's, when
    /// FileObserver::needsBlockHistory() said so).
    const sonoloom::denoise::Denoiser& denoiser;
    /// The settings the job was given (the file's rate and channels are the denoiser's).
    const sonoloom::denoise::Settings& denoise;
    int format = 0;      ///< SF_FORMAT_* of the output
    int sampleRate = 0;  ///< the output's, which a container may have changed
    /// Whether a file that appeared at a side file's path during the run may be replaced.
    sonoloom::audiofile::AtomicFile::Existing existing;
};

/// What a caller of FileDenoiser hears as the job runs: progress, pictures drawn from the audio,
/// side files written from the denoiser. Every hook is called on the job's thread; a hook that
/// throws ends the job with a failure (a FileError keeps its exit status). The defaults do nothing.
class SONOLOOM_DENOISEFILE_API FileObserver {
public:
    virtual ~FileObserver();  ///< [any thread]

    /// [the job's thread] Whether the denoiser keeps every block's figures (voice activity, gain)
    /// until the end.
    virtual bool needsBlockHistory() const;
    /// [the job's thread] The input is open and the output created, before any audio is read.
    virtual void opened(const OpenedInput& input);
    /// [the job's thread] One chunk of input (interleaved, as read; it may hold NaN or infinities),
    /// once denoised.
    virtual void read(const float* interleaved, std::size_t frames);
    /// [the job's thread] Denoised audio at the input's rate (interleaved), before the output's
    /// rate and format.
    virtual void denoised(const float* interleaved, std::size_t frames);
    /// [the job's thread] The input is read to its end (or a stream was cut short); the output is
    /// being finished.
    virtual void inputEnded();
    /// [the job's thread] The output is complete and in place.
    virtual void written(const WrittenOutput& output);
};

}  // namespace sonoloom::denoisefile
