#include "app/DenoiseApp.h"

#include "app/ArgumentParser.h"
#include "app/DemoRun.h"
#include "app/InterruptSignals.h"
#include "app/JobPlanner.h"
#include "app/ProgressBar.h"
#include "app/RunVisuals.h"
#include "app/ToolError.h"
#include "pipeline/LatencyProbe.h"
#include "plugin/PluginLoader.h"
#include "plugin/VadReader.h"

#include <sonoloom/Logger.h>

#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace sonoloom::tools::denoise {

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
    // The log sink below points at this object; nothing may call it once run returns.
    struct SinkReset {
        ~SinkReset() { Logger::setSink({}); }
    } sinkReset;
    try {
        options = ArgumentParser::parse(arguments);
        if (options.help) {
            std::fputs(ArgumentParser::usage().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::printf("%s %s (%s)\n", kProgramName, SONOLOOM_DENOISE_VERSION,
                        sf_version_string());
            return 0;
        }
        InterruptSignals::install();
        // Host log lines (a refused format, an unknown node type) join our own on standard error.
        Logger::setSink([this](Logger::Level level, const std::string& message) {
            if (level == Logger::Level::Warning || level == Logger::Level::Error) {
                printError("host: " + message);
            }
        });

        loadPlugin();
        if (options.inputs.empty()) {
            return runDemo();
        }
        std::error_code error;
        const bool vadPathIsDirectory =
            !options.vadPath.empty() && std::filesystem::is_directory(options.vadPath, error);
        return runJobs(JobPlanner::plan(options, vadPathIsDirectory));
    } catch (const ToolError& error) {
        printError(error.what());
        return static_cast<int>(error.getCode());
    } catch (const std::exception& error) {
        printError(error.what());
        return static_cast<int>(ExitCode::Failure);
    }
}

void DenoiseApp::loadPlugin() {
    const std::filesystem::path directory = PluginLoader::executableDirectory();
    plugin = std::make_unique<PluginLoader>(options.pluginPath.empty()
                                                ? (directory / PluginLoader::kLibraryName).string()
                                                : options.pluginPath);
    if (!options.bypass) {
        vad = std::make_unique<VadReader>((directory / VadReader::kModuleName).string());
        if (!vad->isAvailable() && !options.vadPath.empty()) {
            throw ToolError(ExitCode::PluginNotFound,
                            plugin->getLibraryPath() +
                                ": cannot read the noise filter's voice activity for --vad (" +
                                vad->getError() + ")");
        }
    }

    settings.options = &options;
    const PluginLoader* loader = plugin.get();
    settings.makeNode = [loader]() { return loader->createNode(); };
    settings.vad = vad && vad->isAvailable() ? vad.get() : nullptr;
    settings.interrupted = &InterruptSignals::flag();
    // --keep-latency leaves the delay in, so it need not be known.
    settings.latency =
        options.keepLatency ? 0 : LatencyProbe::measure(settings.makeNode, !options.bypass);
}

int DenoiseApp::runJobs(const std::vector<PlannedJob>& jobs) {
    std::vector<std::string> inputs;
    for (const PlannedJob& job : jobs) {
        inputs.push_back(job.input);
    }
    const RunVisuals visuals(options, inputs);
    std::vector<ReportAssets> reportAssets(jobs.size());
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    progress = std::make_unique<ProgressBar>(terminal && !options.quiet, jobs.size());
    settings.progress = progress.get();

    unsigned workers = options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency();
    workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size())));

    // Jobs that never start because of an interrupt stay "interrupted", without a message.
    std::vector<JobReport> reports(jobs.size());
    for (JobReport& report : reports) {
        report.code = ExitCode::Interrupted;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        for (std::size_t index;
             !InterruptSignals::flag().load() && (index = next.fetch_add(1)) < jobs.size();) {
            const PlannedJob& job = jobs[index];
            FileJob fileJob(job.input, job.output, job.vadPath, settings);
            fileJob.setNameOutputAfterFormat(job.nameOutputAfterFormat);
            fileJob.setVisuals(visuals.requestFor(index));
            reports[index] = fileJob.run();
            reportAssets[index] = fileJob.getReportAssets();
            if (reports[index].code != ExitCode::Success) {
                printError(reports[index].error);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    progress->finish();

    bool toStandardOutput = false;
    for (const PlannedJob& job : jobs) {
        toStandardOutput = toStandardOutput || job.output == "-";
    }
    int status = 0;
    for (const JobReport& report : reports) {
        if (report.code == ExitCode::Success && !options.quiet) {
            // Standard output may be carrying the audio.
            std::FILE* stream = toStandardOutput ? stderr : stdout;
            std::fprintf(stream, "%s\n", report.summaryLine().c_str());
        }
        if (status == 0 && report.code != ExitCode::Success) {
            status = static_cast<int>(report.code);
        }
    }
    if (InterruptSignals::flag().load()) {
        return static_cast<int>(ExitCode::Interrupted);
    }
    visuals.writeReport(reports, reportAssets);
    return status;
}

int DenoiseApp::runDemo() {
    progress = std::make_unique<ProgressBar>(::isatty(STDERR_FILENO) == 1 && !options.quiet, 1);
    settings.progress = progress.get();
    return DemoRun::run(options, settings, plugin->getLibraryPath(),
                        [this](const std::string& message) { printError(message); });
}

}  // namespace sonoloom::tools::denoise
