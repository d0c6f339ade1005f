#pragma once

#include "app/InputCollector.h"
#include "app/Options.h"
#include "jobs/FileJob.h"

#include <sonoloom/denoise/Settings.h>

#include <memory>
#include <string>
#include <vector>

namespace sonoloom::denoise {
class PluginLocator;
}

namespace sonoloom::tools::denoise {

class ManifestWriter;
class ProgressBar;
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
    // Finds and loads the plug-in: the --plugin file, or the first one on the locator's list.
    void openPlugin(const sonoloom::denoise::PluginLocator& locator);
    // The denoising the options ask for, with the plug-in openPlugin found.
    sonoloom::denoise::Settings denoiseSettings() const;
    // The inputs of the command line, the walked directories and --files-from, less those of
    // other shards.
    std::vector<CollectedInput> collectInputs() const;
    // openPlugin, then the voice-activity module and the plug-in's latency.
    void loadPlugin();
    // skip: per job, whether -n leaves it out.
    int runJobs(const std::vector<PlannedJob>& jobs, const std::vector<bool>& skip);
    int runDemo();
    void printError(const std::string& message);

    Options options;
    std::string pluginPath;
    std::vector<std::string> searchDirectories;
    std::size_t latency = 0;  // the plug-in's, at 48 kHz
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<ManifestWriter> manifest;
    JobSettings settings;
};

}  // namespace sonoloom::tools::denoise
