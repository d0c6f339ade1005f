/*
 * Runs the denoise command from start to finish. `run` parses the arguments and answers `--help`
 * or `--version` straight away. Otherwise it installs the interrupt handlers, sends host warnings
 * and errors to standard error, and loads the plug-in. It then either denoises the built-in
 * example (no inputs given) or plans one job per input and runs them on a thread pool.
 * `loadPlugin` must run first because it fills `settings` (node maker, voice-activity reader,
 * latency), and every `FileJob` reads that. Any `ToolError` thrown on the way becomes the
 * process's exit status.
 */
#include "DenoiseApp.h"

#include "ArgumentParser.h"
#include "AtomicFile.h"
#include "AudioFileWriter.h"
#include "CoreBudget.h"
#include "DefaultClip.h"
#include "FormatNames.h"
#include "LatencyProbe.h"
#include "PluginLoader.h"
#include "ProgressBar.h"
#include "ToolError.h"
#include "VadReader.h"

#include <sonoloom/Logger.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace sonoloom::tools::denoise {

namespace {

// Set only by the signal handler and never cleared. The worker loop reads it before claiming each
// file, and each `FileJob` reads it (via `settings.interrupted`) before each chunk, so work stops
// at the next such check.
std::atomic<bool> interrupted{false};

// Only records the request; the threads doing the work notice it at their next check.
extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

// Called only after `--help` and `--version` are handled, so those still exit on the default
// signal behaviour. SIGINT and SIGTERM share one handler.
void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // A second Ctrl-C ends the process at once.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe on standard output is reported as a write error instead of killing us.
    signal(SIGPIPE, SIG_IGN);
}

// Text after the last '/', or the whole path when there is none: "in/take.wav" gives "take.wav",
// and "dir/" gives "".
std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops only the last extension and keeps names that start with their only dot. "in/take.1.wav"
// gives "take.1", and ".wav" stays ".wav".
std::string stemOf(const std::string& path) {
    const std::string base = baseNameOf(path);
    const std::size_t dot = base.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// False both for a missing path and for an existing non-directory.
bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Falls back to the path as given when `realpath` fails, for example when the file is missing.
std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

DenoiseApp::DenoiseApp() = default;

// Workers are joined before run returns; the plug-in stays loaded (see PluginLoader).
DenoiseApp::~DenoiseApp() = default;

// Worker threads call this too. Once a progress bar exists, the line goes through its `printLine`
// instead of straight to standard error.
void DenoiseApp::printError(const std::string& message) {
    const std::string line = std::string(kProgramName) + ": " + message;
    if (progress) {
        progress->printLine(stderr, line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// `sinkReset` is declared outside the `try`, so the log sink is cleared on every return, including
// the ones that come from an exception.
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
        // The handlers and the log sink are set up only for real work, not for help or version
        // output.
        installInterruptHandlers();
        // Host log lines (a refused format, an unknown node type) join our own on standard error.
        Logger::setSink([this](Logger::Level level, const std::string& message) {
            if (level == Logger::Level::Warning || level == Logger::Level::Error) {
                printError("host: " + message);
            }
        });

        // Both paths below use the plug-in, the voice-activity reader and the measured latency, so
        // this comes first.
        loadPlugin();
        if (options.inputs.empty()) {
            return runDemo();
        }
        // `planJobs` throws its usage errors before any file is read or written.
        return runJobs(planJobs());
    } catch (const ToolError& error) {
        printError(error.what());
        // A `ToolError` carries its own exit code; any other exception becomes `Failure`.
        return static_cast<int>(error.getCode());
    } catch (const std::exception& error) {
        printError(error.what());
        return static_cast<int>(ExitCode::Failure);
    }
}

// Uses `--plugin-path` when given, or else the library next to the executable. The voice-activity
// module is loaded only when not bypassing. Its absence is fatal only when `--vad` asks for a CSV;
// otherwise jobs run without voice activity.
void DenoiseApp::loadPlugin() {
    const std::string directory = PluginLoader::executableDirectory();
    plugin = std::make_unique<PluginLoader>(options.pluginPath.empty()
                                                ? directory + "/" + PluginLoader::kLibraryName
                                                : options.pluginPath);
    if (!options.bypass) {
        vad = std::make_unique<VadReader>(directory + "/" + VadReader::kModuleName);
        if (!vad->isAvailable() && !options.vadPath.empty()) {
            throw ToolError(ExitCode::PluginNotFound,
                            plugin->getLibraryPath() +
                                ": cannot read the noise filter's voice activity for --vad (" +
                                vad->getError() + ")");
        }
    }

    settings.options = &options;
    const PluginLoader* loader = plugin.get();
    // Captures the raw loader pointer. `plugin` lives as long as this object, and `runJobs` joins
    // every worker before returning, so no node is made after the loader is gone.
    settings.makeNode = [loader]() { return loader->createNode(); };
    // Null when bypassing or when the module is unavailable; `FileJob` then has no voice activity
    // to report.
    settings.vad = vad && vad->isAvailable() ? vad.get() : nullptr;
    settings.interrupted = &interrupted;
    // --keep-latency leaves the delay in, so it need not be known.
    settings.latency =
        options.keepLatency ? 0 : LatencyProbe::measure(settings.makeNode, !options.bypass);
}

// Turns the inputs into (input, output, vad) triples and rejects clashes before anything runs.
// Without `--output-dir` every job gets the single `--output`, so several inputs collide unless
// the output is "-". With a directory, "a/x.wav" and "b/x.wav" would both map to "dir/x.wav",
// which is refused. Two "-" inputs both map to "dir/stdin" and are refused too.
std::vector<DenoiseApp::Job> DenoiseApp::planJobs() const {
    std::vector<Job> jobs;
    const bool severalInputs = options.inputs.size() > 1;
    const bool vadIntoDirectory =
        !options.vadPath.empty() && (severalInputs || isDirectory(options.vadPath));
    if (severalInputs && !options.vadPath.empty() && !isDirectory(options.vadPath)) {
        throw ToolError(ExitCode::Usage, options.vadPath +
                                             ": with several inputs --vad needs an existing "
                                             "directory (see --help)");
    }

    std::set<std::string> outputs;
    for (const std::string& input : options.inputs) {
        Job job;
        job.input = input;
        if (options.outputDir.empty()) {
            job.output = options.output;
        } else {
            // Named after the input; an explicit container brings its own extension. Standard
            // input has no name and gets one from its format later.
            std::string name = input == "-" ? "stdin" : baseNameOf(input);
            if (options.container && input != "-") {
                name = stemOf(input) + "." + FormatNames::extensionFor(*options.container);
            }
            job.output = options.outputDir + "/" + name;
        }
        if (vadIntoDirectory) {
            // `--vad` given as a directory gets one CSV per input: "in/take.wav" gives
            // "vaddir/take.csv", and standard input gives "vaddir/stdin.csv".
            job.vadPath = options.vadPath + "/" + (input == "-" ? "stdin" : stemOf(input)) + ".csv";
        } else {
            job.vadPath = options.vadPath;
        }
        if (job.output != "-" && !outputs.insert(job.output).second) {
            throw ToolError(ExitCode::Usage,
                            job.output + ": two inputs would write the same output (see --help)");
        }
        jobs.push_back(job);
    }
    return jobs;
}

// Worker count example: `-j 8` with 3 files gives 3 workers and 5 spare cores. 20 files on 8 cores
// give 8 workers and no spare cores until workers run out of files. `hardware_concurrency` may
// return 0, hence the `max` with 1.
int DenoiseApp::runJobs(const std::vector<Job>& jobs) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    progress = std::make_unique<ProgressBar>(terminal && !options.quiet, jobs.size());
    settings.progress = progress.get();

    // -j threads in all: one worker per file while there are more files than that, and the cores
    // no worker holds go to the channels of whichever files are running (see ChannelWorkers).
    const unsigned cores =
        std::max(1u, options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency());
    const unsigned workers = std::min<unsigned>(cores, static_cast<unsigned>(jobs.size()));
    CoreBudget spareCores(cores - workers);
    settings.threads = cores;
    settings.spareCores = &spareCores;

    // Jobs that never start because of an interrupt stay "interrupted", without a message.
    std::vector<JobReport> reports(jobs.size());
    for (JobReport& report : reports) {
        report.code = ExitCode::Interrupted;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
        // `fetch_add` gives each index to exactly one worker. The interrupt is checked before
        // claiming, so an interrupt leaves the unclaimed jobs at their preset `Interrupted`.
        for (std::size_t index; !interrupted.load() && (index = next.fetch_add(1)) < jobs.size();) {
            const Job& job = jobs[index];
            FileJob fileJob(job.input, job.output, job.vadPath, settings);
            // Only standard input written into a directory waits for its extension until the
            // format is known.
            fileJob.setNameOutputAfterFormat(!options.outputDir.empty() && job.input == "-");
            // Each slot is written by one worker only and read only after the joins below.
            reports[index] = fileJob.run();
            if (reports[index].code != ExitCode::Success) {
                printError(reports[index].error);
            }
        }
        // Out of files: this worker's core can serve the channels of the files still running.
        spareCores.give(1);
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too, so `workers` threads run in all.
    for (unsigned i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    // `spareCores` is local and dies with this call, so the pointer is dropped and
    // `settings.threads` is set back to 1.
    settings.spareCores = nullptr;
    settings.threads = 1;
    progress->finish();

    bool toStandardOutput = false;
    for (const Job& job : jobs) {
        toStandardOutput = toStandardOutput || job.output == "-";
    }
    // The status is the code of the first failing job in input order, not the first to fail in
    // time. An interrupt overrides everything below, even when every started job succeeded.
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
    if (interrupted.load()) {
        return static_cast<int>(ExitCode::Interrupted);
    }
    return status;
}

// Writes a generated noisy clip, denoises it like a one-file run and explains the result. A given
// `--output-dir` is used as is; only the default directory is created, relative to the working
// directory, and an existing one is reused.
int DenoiseApp::runDemo() {
    std::string directory = options.outputDir;
    if (directory.empty()) {
        directory = kDemoDirectory;
        if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
            throw ToolError(
                ExitCode::OutputDirUnusable,
                directory + ": cannot create the example's directory: " + std::strerror(errno));
        }
    }
    const std::string noisyPath = directory + "/noisy.wav";
    const std::string denoisedPath = directory + "/denoised.wav";
    AtomicFile::checkDirectory(noisyPath);

    const DefaultClip::Clip clip = DefaultClip::make(directory);
    {
        AudioFileWriter writer(noisyPath, DefaultClip::kSampleRate, 1,
                               SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        writer.write(clip.samples.data(), clip.samples.size());
        writer.commit();
    }

    progress = std::make_unique<ProgressBar>(::isatty(STDERR_FILENO) == 1 && !options.quiet, 1);
    settings.progress = progress.get();
    // The empty vad path means no CSV is written for the example.
    FileJob job(noisyPath, denoisedPath, "", settings);
    const JobReport report = job.run();
    progress->finish();
    if (report.code != ExitCode::Success) {
        printError(report.error);
        return static_cast<int>(report.code);
    }
    if (options.quiet) {
        return 0;
    }

    // The clip is mono, so its sample count equals its frame count.
    const double seconds = static_cast<double>(clip.samples.size()) / DefaultClip::kSampleRate;
    std::printf("%s: no input given, so it denoised its built-in example.\n", kProgramName);
    if (!clip.spokenByEspeak) {
        std::printf(
            "  note: %s, so the speech is a synthetic speech-like signal instead "
            "(scripts/setup installs espeak-ng)\n",
            clip.note.c_str());
    }
    std::printf("  noisy:    %s\n", absolutePath(noisyPath).c_str());
    std::printf(
        "            %.1f s of %s mixed with seeded fan rumble, mains hum and hiss at "
        "%.0f dB SNR; 48000 Hz mono 16-bit WAV\n",
        seconds, clip.spokenByEspeak ? "espeak-ng speech" : "synthetic speech",
        DefaultClip::kSnrDb);
    std::printf("  denoised: %s\n", absolutePath(denoisedPath).c_str());
    const std::string plugInName = baseNameOf(plugin->getLibraryPath());
    if (options.keepLatency) {
        std::printf("            RNNoise via %s; its delay kept (--keep-latency)\n",
                    plugInName.c_str());
    } else {
        // Milliseconds are the delay over `NodeChain::kSampleRate`; a 480-sample delay at 48 kHz
        // prints "10.0 ms".
        std::printf(
            "            RNNoise via %s; its measured delay of %zu samples (%.1f ms) "
            "removed, so both files line up\n",
            plugInName.c_str(), settings.latency,
            static_cast<double>(settings.latency) * 1000.0 / NodeChain::kSampleRate);
    }
    std::printf("  %s\n", report.summaryLine().c_str());
    std::printf("Listen to both, or denoise your own recording: %s INPUT OUTPUT (see --help)\n",
                kProgramName);
    return 0;
}

}  // namespace sonoloom::tools::denoise
