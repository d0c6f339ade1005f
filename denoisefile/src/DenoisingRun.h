#pragma once

#include <sonoloom/denoisefile/FileObserver.h>
#include <sonoloom/denoisefile/FileResult.h>
#include <sonoloom/denoisefile/FileSettings.h>

#include <string>
#include <vector>

namespace sonoloom::denoisefile {

// One run of a FileDenoiser: the file opened, denoised and written, step by step. Hidden behind
// FileDenoiser, so that none of its steps is part of the library's API.
class DenoisingRun {
public:
    // observer may be null. Everything given is read only during run().
    DenoisingRun(const std::string& input, const std::string& output,
                 const std::vector<std::string>& sidePaths, const FileSettings& settings,
                 FileObserver* observer);

    // Never throws: failures are the result's code and error.
    FileResult run();

private:
    // The open files and the denoiser of the run.
    struct Streams;

    void checkPaths() const;
    void process(FileResult& result);
    void openOutput(Streams& streams, FileResult& result) const;
    void makeDenoiser(Streams& streams) const;
    void streamAudio(Streams& streams) const;
    void writeDenoised(Streams& streams, bool ending) const;
    void fillResult(const Streams& streams, FileResult& result) const;
    bool interrupted() const;

    const std::string& input;
    const std::string& output;
    const std::vector<std::string>& sidePaths;
    const FileSettings& settings;
    FileObserver* observer;
};

}  // namespace sonoloom::denoisefile
