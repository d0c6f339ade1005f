#pragma once

#include "app/DefaultClip.h"
#include "app/Options.h"
#include "jobs/FileJob.h"

#include <functional>
#include <string>

namespace sonoloom::tools::denoise {

class ProgressBar;

// The run without inputs: makes the built-in noisy example, denoises it like any file and tells
// the user where both files are and what happened to them.
class DemoRun {
public:
    static constexpr const char* kDirectory = "sonoloom-denoise-demo";

    // What the printout tells about the plug-in, and the run's progress bar (may be null), which
    // is finished before the printout.
    struct Host {
        std::string pluginPath;
        std::size_t latency = 0;  // the plug-in's, at 48 kHz
        ProgressBar* progress = nullptr;
    };

    // Writes into options.outputDir, or kDirectory in the current directory. The example's own
    // earlier files are replaced. Returns the exit status.
    static int run(const Options& options, const JobSettings& settings, const Host& host,
                   const std::function<void(const std::string&)>& printError);

private:
    struct Paths {
        std::string noisy;
        std::string denoised;
    };

    static void printSummary(const DefaultClip::Clip& clip, const JobReport& report,
                             const Options& options, std::size_t latency,
                             const std::string& pluginPath, const Paths& paths);
};

}  // namespace sonoloom::tools::denoise
