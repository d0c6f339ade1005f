#pragma once

#include "app/DefaultClip.h"
#include "pipeline/FileJob.h"

#include <functional>
#include <string>

namespace sonoloom::tools::denoise {

// The run without inputs: makes the built-in noisy example, denoises it like any file and tells
// the user where both files are and what happened to them.
class DemoRun {
public:
    static constexpr const char* kDirectory = "sonoloom-denoise-demo";

    // Writes into options.outputDir, or kDirectory in the current directory. The example's own
    // earlier files are replaced. settings.progress, when set, is finished before the printout.
    // Returns the exit status.
    static int run(const Options& options, const JobSettings& settings,
                   const std::string& pluginPath,
                   const std::function<void(const std::string&)>& printError);

private:
    struct Paths {
        std::string noisy;
        std::string denoised;
    };

    static void printSummary(const DefaultClip::Clip& clip, const JobReport& report,
                             const Options& options, const JobSettings& settings,
                             const std::string& pluginPath, const Paths& paths);
};

}  // namespace sonoloom::tools::denoise
