#pragma once

#include "FileJob.h"
#include "Options.h"

#include <memory>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

class PluginLoader;
class ProgressBar;
class VadReader;

// The whole command: parses the arguments, loads the plug-in, measures its latency, runs one job
// per input on a pool of workers and reports. Errors go to standard error, one line each, prefixed
// with the program name.
class DenoiseApp {
public:
    static constexpr const char* kProgramName = "sonoloom-denoise";
    static constexpr const char* kDemoDirectory = "sonoloom-denoise-demo";

    DenoiseApp();
    ~DenoiseApp();

    // Returns the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    struct Job {
        std::string input;
        std::string output;
        std::string vadPath;
    };

    void loadPlugin();
    std::vector<Job> planJobs() const;
    int runJobs(const std::vector<Job>& jobs);
    int runDemo();
    void printError(const std::string& message);

    Options options;
    std::unique_ptr<PluginLoader> plugin;
    std::unique_ptr<VadReader> vad;
    std::unique_ptr<ProgressBar> progress;
    JobSettings settings;
};

}  // namespace sonoloom::tools::denoise
