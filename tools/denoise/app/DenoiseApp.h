#pragma once

#include "app/InputCollector.h"
#include "app/Options.h"
#include "pipeline/FileJob.h"

#include <memory>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

class ManifestWriter;
class PluginLoader;
class PluginLocator;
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
    // Finds and loads the plug-in: the --plugin file, or the first one on the locator's list.
    void openPlugin(const PluginLocator& locator);
    // openPlugin, then the voice-activity module and the plug-in's latency.
    // The inputs of the command line, the walked directories and --files-from, less those of
    // other shards.
    std::vector<CollectedInput> collectInputs() const;
    // -n: the temporary files of this host's dead processes in the output directories.
    static void removeStaleTemporaryFiles(const std::vector<PlannedJob>& jobs);
    void loadPlugin();
    // skip: per job, whether -n leaves it out.
    int runJobs(const std::vector<PlannedJob>& jobs, const std::vector<bool>& skip);
    int runDemo();
    void printError(const std::string& message);

    Options options;
    std::unique_ptr<PluginLoader> plugin;
    std::unique_ptr<VadReader> vad;
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<ManifestWriter> manifest;
    JobSettings settings;
};

}  // namespace sonoloom::tools::denoise
