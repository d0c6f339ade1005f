#include "app/DenoiseApp.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/InterruptSignals.h>
#include <sonoloom/audiofile/StaleTemporaryFiles.h>
#include <sonoloom/denoisefile/DenoiseFailure.h>
#include "app/ArgumentParser.h"
#include "app/DemoRun.h"
#include "app/JobPlanner.h"
#include "app/ManifestWriter.h"
#include "app/OutputGuard.h"
#include "app/OutputPathSet.h"
#include "app/PluginDirectories.h"
#include "app/ProgressBar.h"
#include "app/RunVisuals.h"
#include "app/ShardSelector.h"
#include "app/SideOutputList.h"
#include "app/VersionReport.h"
#include "common/ToolError.h"

#include <sonoloom/denoise/CoreBudget.h>
#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/Denoiser.h>
#include <sonoloom/denoise/HostLog.h>
#include <sonoloom/denoise/PluginLocation.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

namespace sonoloom::tools::denoise {

using audiofile::AtomicFile;
using audiofile::ExitCode;
using audiofile::InterruptSignals;
using audiofile::StaleTemporaryFiles;
using denoisefile::DenoiseFailure;

using sonoloom::denoise::CoreBudget;

DenoiseApp::DenoiseApp() = default;

// Workers are joined before run returns; the plug-in stays loaded (see PluginLoader).
DenoiseApp::~DenoiseApp() = default;

void DenoiseApp::printError(const std::string& message) {
    const std::string line = std::string(kProgramName) + ": " + message;
    if (progress) {
        progress->printLine(stderr, line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

int DenoiseApp::run(const std::vector<std::string>& arguments) {
    // The log sink points at this object; nothing may call it once run returns.
    struct SinkReset {
        ~SinkReset() { sonoloom::denoise::setHostLogSink({}); }
    } sinkReset;
    try {
        options = ArgumentParser::parse(arguments);
        if (options.help) {
            std::fputs(ArgumentParser::usage().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            printVersion();
            return 0;
        }
        listenToSignalsAndHost();
        if (options.inputs.empty() && options.filesFrom.empty()) {
            return runExample();
        }
        return runFiles();
    } catch (const ToolError& error) {
        if (error.getCode() == ExitCode::Interrupted && InterruptSignals::received() != 0) {
            // Stopped while waiting (for a manifest's reader): the signal's status, no message.
            return InterruptSignals::exitStatus();
        }
        if (error.getCode() == ExitCode::BrokenPipe) {
            return static_cast<int>(ExitCode::BrokenPipe);  // quietly, as a pipeline stage ends
        }
        printError(error.what());
        return static_cast<int>(error.getCode());
    } catch (const sonoloom::denoise::DenoiseError& error) {
        printError(error.what());
        return static_cast<int>(DenoiseFailure::toFileError(error).getCode());
    } catch (const std::exception& error) {
        printError(error.what());
        return static_cast<int>(ExitCode::Failure);
    }
}

void DenoiseApp::printVersion() {
    // The tool's own line even when no plug-in can be found.
    std::fputs(VersionReport::toolLine().c_str(), stdout);
    std::fflush(stdout);
    openPlugin();
    std::fputs(VersionReport::pluginLines(pluginPath, sonoloom::denoise::rnnoiseLibrary()).c_str(),
               stdout);
}

void DenoiseApp::listenToSignalsAndHost() {
    InterruptSignals::install();
    // Host log lines (a refused format, an unknown node type) join our own on standard error.
    sonoloom::denoise::setHostLogSink(
        [this](const std::string& message) { printError("host: " + message); });
}

int DenoiseApp::runExample() {
    // The example replaces its own earlier files: no guard.
    loadPlugin();
    const int status = runDemo();
    return InterruptSignals::received() != 0 ? InterruptSignals::exitStatus() : status;
}

int DenoiseApp::runFiles() {
    const JobPlanner::IsDirectory isDirectory = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    };
    // A bad list or a missing tree is reported before the plug-in is probed.
    const std::vector<CollectedInput> inputs = collectInputs();
    // Every path is checked before the plug-in is loaded and any audio read, so a run that
    // cannot finish refuses at once.
    const std::vector<PlannedJob> jobs = JobPlanner::plan(options, inputs, isDirectory);
    // Side outputs go through the same guard as the audio.
    OutputPathSet::checkRun(options, jobs);
    std::vector<std::filesystem::path> createdRoots{options.outputDir};
    for (const std::string& directory : JobPlanner::sideDirectories(options, isDirectory)) {
        createdRoots.emplace_back(directory);
    }
    createdRoots.emplace_back(options.reportDir);
    const OutputGuard guard(OutputGuard::policyFor(options), createdRoots);
    std::vector<OutputGuard::Target> targets = OutputGuard::targetsOf(jobs);
    const std::vector<bool> skip = checkOutputs(guard, targets);
    loadPlugin();
    guard.prepare(targets);
    if (options.skipExisting) {
        // A resumed run clears what the killed one left half-written.
        removeStaleTemporaryFiles(jobs);
    }
    openManifest();
    return runJobs(jobs, skip);
}

std::vector<bool> DenoiseApp::checkOutputs(const OutputGuard& guard,
                                           std::vector<OutputGuard::Target>& targets) {
    const std::string reportPage = OutputPathSet::reportPageOf(options);
    targets.push_back({"", reportPage, {}});
    std::vector<bool> skip = guard.check(targets);
    targets.pop_back();
    if (skip.back() && !reportPage.empty()) {
        // -n: the earlier run's report stays, as its outputs do.
        printError(reportPage + ": skipped, it exists (-n)");
        options.reportDir.clear();
    }
    skip.pop_back();
    return skip;
}

void DenoiseApp::openManifest() {
    if (!options.manifestPath.empty()) {
        manifest = std::make_unique<ManifestWriter>(
            options.manifestPath, ManifestWriter::RunFacts{SONOLOOM_DENOISE_VERSION, pluginPath,
                                                           VersionReport::pluginVersion(),
                                                           VersionReport::rnnoiseVersion()});
    }
}

void DenoiseApp::removeStaleTemporaryFiles(const std::vector<PlannedJob>& jobs) {
    std::set<std::string> directories;
    for (const PlannedJob& job : jobs) {
        std::vector<std::string> paths{job.output};
        for (const SideOutputFile& file : job.sideOutputs) {
            // What the job writes itself; pictures are drawn by the visuals.
            if (file.kind->write != nullptr) {
                paths.push_back(file.path);
            }
        }
        for (const std::string& path : paths) {
            if (!path.empty() && path != "-") {
                directories.insert(AtomicFile::directoryOf(path));
            }
        }
    }
    for (const std::string& directory : directories) {
        StaleTemporaryFiles::removeIn(directory);
    }
}

std::vector<CollectedInput> DenoiseApp::collectInputs() const {
    InputCollector::Sources sources;
    sources.paths = options.inputs;
    sources.recursive = options.recursive;
    sources.filesFrom = options.filesFrom;
    sources.raw = options.raw.has_value();
    sources.excludedDirectory = options.outputDir;
    const std::vector<CollectedInput> all = InputCollector::collect(sources, std::cin);
    if (all.empty() && !options.quiet) {
        std::fprintf(stderr, "%s: no audio files among the inputs\n", kProgramName);
    }
    return ShardSelector(options.shardIndex, options.shardCount).select(all);
}

sonoloom::denoise::Settings DenoiseApp::denoiseSettings() const {
    sonoloom::denoise::Settings denoise = options.strength;
    denoise.keepLatency = options.keepLatency;
    denoise.bypass = options.bypass;
    denoise.pluginPath = pluginPath;
    denoise.pluginSearchDirectories = searchDirectories;
    return denoise;
}

void DenoiseApp::openPlugin() {
    // The library's search, over the tool's directories, so that the message is the tool's own.
    sonoloom::denoise::Settings where;
    where.pluginPath = options.pluginPath;
    where.pluginSearchDirectories = PluginDirectories::besideTheTool();
    where.pluginSearchBesideLibrary = false;
    const sonoloom::denoise::PluginLocation found = sonoloom::denoise::locatePlugin(where);
    if (found.path.empty() && options.pluginPath.empty()) {
        std::string searched;
        for (const std::string& directory : found.searched) {
            searched += (searched.empty() ? "" : ", ") + directory;
        }
        throw ToolError(ExitCode::PluginNotFound,
                        std::string(sonoloom::denoise::PluginLocation::kLibraryName) +
                            " not found in " + searched +
                            " (add its directory to SONOLOOM_PLUGIN_PATH, or use --plugin)");
    }
    // A --plugin file that is missing is reported by the loader, with the reason.
    pluginPath = found.path.empty() ? options.pluginPath : found.path;
    // The voice-activity module beside the plug-in first, then where the plug-in was looked for.
    searchDirectories = where.pluginSearchDirectories;
    // Loaded once for the process: every job's denoiser shares it.
    sonoloom::denoise::Settings check = denoiseSettings();
    check.bypass = true;
    check.attenuationLimitDb.reset();
    check.autoAttenuationLimit = false;
    check.gateThreshold.reset();
    pluginPath = sonoloom::denoise::Denoiser(check).pluginPath();
}

void DenoiseApp::loadPlugin() {
    openPlugin();
    // At 48 kHz mono, with neither limit nor gate (they need the voice activity, which is checked
    // below): loads the voice-activity module and measures the plug-in's delay, once.
    sonoloom::denoise::Settings check = denoiseSettings();
    check.attenuationLimitDb.reset();
    check.autoAttenuationLimit = false;
    check.gateThreshold.reset();
    const sonoloom::denoise::Denoiser probe(check);
    for (const SideOutputRow& side : SideOutputList::rows()) {
        if (!options.bypass && !probe.voiceActivityError().empty() &&
            side.kind.needsVoiceActivity && !side.pathIn(options).empty()) {
            throw ToolError(ExitCode::PluginNotFound,
                            pluginPath + ": cannot read the noise filter's voice activity for " +
                                side.kind.option + " (" + probe.voiceActivityError() + ")");
        }
    }
    latency = probe.latencyFrames();

    settings.denoise = denoiseSettings();
    settings.raw = options.raw;
    settings.strict = options.strict;
    settings.container = options.container;
    settings.sampleFormat = options.sampleFormat;
    settings.overwrite = options.overwrite;
    settings.voiceActivityError = options.bypass ? "" : probe.voiceActivityError();
    settings.interrupted = &InterruptSignals::flag();
}

int DenoiseApp::runJobs(const std::vector<PlannedJob>& jobs, const std::vector<bool>& skip) {
    std::vector<CollectedInput> inputs;
    for (const PlannedJob& job : jobs) {
        inputs.push_back({job.input, job.relativePath});
    }
    const RunVisuals visuals(options, inputs);
    std::vector<ReportAssets> reportAssets(jobs.size());
    std::vector<JobReport> reports = startingReports(jobs, skip);
    std::vector<std::size_t> toRun;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        if (skip[index]) {
            record(reports[index], jobs[index]);
        } else {
            toRun.push_back(index);
        }
    }
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    progress = std::make_unique<ProgressBar>(terminal && !options.quiet, toRun.size());
    settings.progress = progress.get();
    runOnWorkers(toRun, [&](std::size_t index) {
        const PlannedJob& job = jobs[index];
        FileJob fileJob(job.input, job.output, job.sideOutputs, settings);
        fileJob.setVisuals(visuals.requestFor(index));
        reports[index] = fileJob.run();
        if (options.skipExisting && reports[index].code == ExitCode::OutputExists) {
            // -n: another run made this output meanwhile; it stays, as one found at the start.
            reports[index] = startingReports({job}, {true}).front();
        }
        reportAssets[index] = fileJob.getReportAssets();
        reportProblems(reports[index]);
        record(reports[index], job);
    });
    progress->finish();

    const int status = printSummary(jobs, reports);
    visuals.writeReport(reports, reportAssets);
    return status;
}

std::vector<JobReport> DenoiseApp::startingReports(const std::vector<PlannedJob>& jobs,
                                                   const std::vector<bool>& skip) {
    // Jobs that never start because of an interrupt stay "interrupted", without a message.
    std::vector<JobReport> reports(jobs.size());
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        reports[index].input = jobs[index].input;
        reports[index].output = jobs[index].output;
        if (skip[index]) {
            reports[index].skipped = true;
        } else {
            reports[index].code = ExitCode::Interrupted;
        }
    }
    return reports;
}

void DenoiseApp::record(const JobReport& report, const PlannedJob& job) {
    if (!manifest) {
        return;
    }
    const ManifestWriter::Status status = report.skipped ? ManifestWriter::Status::Skipped
                                          : report.code == ExitCode::Success
                                              ? ManifestWriter::Status::Done
                                              : ManifestWriter::Status::Failed;
    // Inside the tool Interrupted stands for any signal; the line says the one the run exits with.
    JobReport line = report;
    if (line.code == ExitCode::Interrupted && InterruptSignals::received() != 0) {
        line.code = static_cast<ExitCode>(InterruptSignals::exitStatus());
    }
    try {
        manifest->append(line, status, job.relativePath);
    } catch (const ToolError& error) {
        if (error.getCode() == ExitCode::BrokenPipe) {
            // The manifest's reader is gone: the run ends quietly, as a pipeline stage does.
            InterruptSignals::endRun(SIGPIPE);
        } else if (error.getCode() != ExitCode::Interrupted && !manifestFailed.exchange(true)) {
            // One message for the run, not one per input.
            printError(error.what());
        }
    }
}

void DenoiseApp::reportProblems(const JobReport& report) {
    if (!report.warning.empty()) {
        printError("warning: " + report.warning);
    }
    // Interrupted streams and closed pipes end without a word, and so does a run whose
    // manifest's reader went away.
    const bool pipeClosed =
        report.code == ExitCode::Interrupted && InterruptSignals::received() == SIGPIPE;
    if (report.code != ExitCode::Success && !report.error.empty() && !pipeClosed) {
        printError(report.error);
    }
}

void DenoiseApp::runOnWorkers(const std::vector<std::size_t>& toRun,
                              const std::function<void(std::size_t)>& runJob) {
    // -j threads in all: one worker per file while there are more files than that, and the cores
    // no worker holds go to the channels of whichever files are running (see ChannelWorkers).
    const unsigned cores =
        std::max(1u, options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency());
    const unsigned workers =
        std::max(1u, std::min<unsigned>(cores, static_cast<unsigned>(toRun.size())));
    CoreBudget spareCores(cores - std::min(cores, workers));
    settings.denoise.threads = cores;
    settings.denoise.sharedCores = &spareCores;

    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        for (std::size_t position;
             !InterruptSignals::flag().load() && (position = next.fetch_add(1)) < toRun.size();) {
            runJob(toRun[position]);
        }
        // Out of files: this worker's core can serve the channels of the files still running.
        spareCores.give(1);
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    settings.denoise.sharedCores = nullptr;
    settings.denoise.threads = 1;
}

int DenoiseApp::printSummary(const std::vector<PlannedJob>& jobs,
                             const std::vector<JobReport>& reports) const {
    bool toStandardOutput = false;
    for (const PlannedJob& job : jobs) {
        toStandardOutput = toStandardOutput || job.output == "-";
    }
    // Standard output may be carrying the audio.
    std::FILE* stream = toStandardOutput ? stderr : stdout;
    int status = manifestFailed.load() ? static_cast<int>(ExitCode::Failure) : 0;
    std::size_t done = 0;
    std::size_t skipped = 0;
    for (const JobReport& report : reports) {
        if (report.code == ExitCode::Success && !options.quiet) {
            std::fprintf(stream, "%s\n", report.summaryLine().c_str());
        }
        done += report.code == ExitCode::Success && !report.skipped ? 1 : 0;
        skipped += report.skipped ? 1 : 0;
        // The worst status wins: the highest, whatever order the inputs finished in.
        status = std::max(status, static_cast<int>(report.code));
    }
    if (InterruptSignals::received() != 0) {
        status = InterruptSignals::exitStatus();
    }
    if (jobs.size() > 1 && !options.quiet) {
        const std::size_t failed = jobs.size() - done - skipped;
        std::fprintf(stream, "%zu inputs: %zu done, %zu skipped, %zu failed", jobs.size(), done,
                     skipped, failed);
        if (failed > 0) {
            std::fprintf(stream, " (exit status %d)", status);
        }
        std::fprintf(stream, "\n");
    }
    return status;
}

int DenoiseApp::runDemo() {
    progress = std::make_unique<ProgressBar>(::isatty(STDERR_FILENO) == 1 && !options.quiet, 1);
    settings.progress = progress.get();
    return DemoRun::run(options, settings, {pluginPath, latency, progress.get()},
                        [this](const std::string& message) { printError(message); });
}

}  // namespace sonoloom::tools::denoise
