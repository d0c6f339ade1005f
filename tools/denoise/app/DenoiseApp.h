#pragma once

#include "app/InputCollector.h"
#include "app/Options.h"
#include "app/OutputGuard.h"
#include "jobs/FileJob.h"

#include <sonoloom/denoise/Settings.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // --version: the tool's line, then the plug-in's and RNNoise's.
    void printVersion();
    // Ctrl-C and the other signals stop the run; the host's log lines join the tool's.
    void listenToSignalsAndHost();
    // No input: the built-in example.
    int runExample();
    // Plans every input's job and its outputs, checks them all, loads the plug-in and runs.
    int runFiles();
    // The run's outputs against -y/-n and what exists (see OutputGuard), the report page
    // included; returns, per target, whether -n skips it.
    std::vector<bool> checkOutputs(const OutputGuard& guard,
                                   std::vector<OutputGuard::Target>& targets);
    // --manifest: opened once the plug-in is known, as its lines name it.
    void openManifest();
    // Finds and loads the plug-in: the --plugin file, or the first one in SONOLOOM_PLUGIN_PATH and
    // the tool's directories (PluginDirectories).
    void openPlugin();
    // The denoising the options ask for, with the plug-in openPlugin found.
    sonoloom::denoise::Settings denoiseSettings() const;
    // The inputs of the command line, the walked directories and --files-from, less those of
    // other shards.
    std::vector<CollectedInput> collectInputs() const;
    // -n: the temporary files of this host's dead processes in the output directories.
    static void removeStaleTemporaryFiles(const std::vector<PlannedJob>& jobs);
    // openPlugin, then the voice-activity module and the plug-in's latency.
    void loadPlugin();
    // skip: per job, whether -n leaves it out.
    int runJobs(const std::vector<PlannedJob>& jobs, const std::vector<bool>& skip);
    // A report per job before any runs: skipped, or interrupted until it has run.
    static std::vector<JobReport> startingReports(const std::vector<PlannedJob>& jobs,
                                                  const std::vector<bool>& skip);
    // [any thread] The job's line in the manifest, if there is one.
    void record(const JobReport& report, const PlannedJob& job);
    // [any thread] The job's warning and error lines.
    void reportProblems(const JobReport& report);
    // runJob for each index of toRun on the -j workers, until done or interrupted.
    void runOnWorkers(const std::vector<std::size_t>& toRun,
                      const std::function<void(std::size_t)>& runJob);
    // Every job's summary line and the closing line; returns the run's exit status.
    int printSummary(const std::vector<PlannedJob>& jobs,
                     const std::vector<JobReport>& reports) const;
    int runDemo();
    // [any thread] One line on standard error, prefixed with the program name. The workers, the
    // host's log sink and the main thread call it at once: through the progress bar, when there
    // is one, it takes the bar's lock, else it is one fprintf, which stdio locks. `progress` is
    // set on the main thread before the workers start and lives until run returns.
    void printError(const std::string& message);

    Options options;
    std::string pluginPath;
    std::vector<std::string> searchDirectories;
    std::size_t latency = 0;  // the plug-in's, at 48 kHz
    std::unique_ptr<ProgressBar> progress;
    std::unique_ptr<ManifestWriter> manifest;
    std::atomic<bool> manifestFailed{false};  // reported once, by the first worker it failed
    JobSettings settings;
};

}  // namespace sonoloom::tools::denoise
