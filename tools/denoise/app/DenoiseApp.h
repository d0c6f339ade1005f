#pragma once

#include "app/Options.h"
#include "pipeline/FileJob.h"

#include <memory>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

class PluginLoader;
class ProgressBar;
class VadReader;
struct PlannedJob;

// The whole command: parses the arguments, loads the plug-in, measures its latency, runs one job
// per input on a pool of workers and reports. Errors go to standard error, one line each, prefixed
// with the program name.
class DenoiseApp {
public:
    DenoiseApp();
    ~DenoiseApp();

    // Returns the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    void loadPlugin();
    int runJobs(const std::vector<PlannedJob>& jobs);
    int runDemo();
    void printError(const std::string& message);

    Options options;
    std::unique_ptr<PluginLoader> plugin;
    std::unique_ptr<VadReader> vad;
    std::unique_ptr<ProgressBar> progress;
    JobSettings settings;
};

}  // namespace sonoloom::tools::denoise
