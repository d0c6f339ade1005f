#pragma once

#include <sonoloom/denoisefile/Export.h>
#include <sonoloom/denoisefile/FileResult.h>
#include <sonoloom/denoisefile/FileSettings.h>

#include <string>
#include <vector>

namespace sonoloom::denoisefile {

class FileObserver;

/// Denoises one audio file into another, as sonoloom-denoise does for each input: reads any format
/// Sonoloom::AudioFile reads ("-" is standard input; a FIFO or pipe is read as it arrives), runs
/// it through a Denoiser and writes the container the output's name (or FileSettings::container)
/// asks for, else the input's, with the input's tags and channel mask. The output has exactly the
/// input's length and lines up with it sample for sample (unless the container needs another
/// rate); non-finite input samples are taken as 0 and counted, full-scale output samples counted.
/// The output appears only when complete ("-" is standard output; a FIFO is written in place): a
/// failure or an interruption leaves nothing behind.
class SONOLOOM_DENOISEFILE_API FileDenoiser {
public:
    /// [any thread] observer may be null; it must outlive run().
    FileDenoiser(std::string input, std::string output, FileSettings settings,
                 FileObserver* observer = nullptr);
    ~FileDenoiser();

    FileDenoiser(const FileDenoiser&) = delete;
    FileDenoiser& operator=(const FileDenoiser&) = delete;

    /// [any thread] Another file the observer writes for this input: checked with the output
    /// before any work (not the input itself, in a directory that takes new files).
    void alsoWrites(std::string path);

    /// [any thread, once] Never throws: failures are the result's code and error.
    FileResult run();

private:
    std::string input;
    std::string output;
    std::vector<std::string> sidePaths;
    /// A copy: a job may outlive the settings it was made from.
    const FileSettings settings;
    FileObserver* observer;
};

}  // namespace sonoloom::denoisefile
