// The command-line tool against the direct-librnnoise reference pipeline on a 5-minute 48 kHz
// mono file; the tool with -j 1 against -j 2 on a 5-minute stereo file and on a batch of eight
// 1-minute mono files; and FFmpeg's arnndn filter on the same three jobs in the same run. Then a
// corpus: the same 20 minutes of audio as 200 short files (2 to 10 s), as 8 long ones and as one
// file, each run with -j 2 and a manifest, to show what a file costs beyond its audio. Each
// iteration runs child processes, timed by the wall clock from spawn to the last exit; their CPU
// time and peak resident memory come from wait4.

#include "BenchReport.h"
#include "TestSignal.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace sonoloom::bench;

constexpr double kFileSeconds = 300.0;
constexpr double kBatchFileSeconds = 60.0;
constexpr std::size_t kBatchFiles = 8;

#ifndef SONOLOOM_BENCH_TOOL
#define SONOLOOM_BENCH_TOOL ""
#endif

struct Workspace {
    fs::path directory;
    fs::path first;
    fs::path second;
    fs::path stereo;
    std::vector<fs::path> batch;
    std::string tool;
    // SONOLOOM_DENOISE_BEFORE: an earlier build of the tool, timed in the same run to hold the
    // current one against; empty: not timed.
    std::string toolBefore;
    std::string reference = SONOLOOM_BENCH_REFERENCE;
    // FFmpeg and the arnndn model it needs; arnndnMissing says why arnndn is not timed.
    std::string ffmpeg;
    std::string arnndnModel;
    std::string arnndnMissing;
    std::string setupError;
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

// samples interleaved, `channels` to a frame.
bool writeWav(const fs::path& path, const std::vector<std::int16_t>& samples, int channels = 1) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSampleRate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const auto count = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const bool written = sf_writef_short(file, samples.data(), count) == count;
    return sf_close(file) == 0 && written;
}

std::vector<std::int16_t> noisySpeech(double seconds, std::uint32_t seed) {
    NoisySpeechOptions options;
    options.seed = seed;
    return makeNoisySpeech(static_cast<std::size_t>(seconds * kSampleRate), options);
}

sf_count_t framesOf(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    sf_close(file);
    return info.frames;
}

// Different seeds everywhere: parallel jobs and the two channels do not carry the same content.
bool writeInputs(const Workspace& w) {
    bool written = writeWav(w.first, noisySpeech(kFileSeconds, 1)) &&
                   writeWav(w.second, noisySpeech(kFileSeconds, 2));
    const std::vector<std::int16_t> left = noisySpeech(kFileSeconds, 3);
    const std::vector<std::int16_t> right = noisySpeech(kFileSeconds, 4);
    std::vector<std::int16_t> interleaved(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    written = written && writeWav(w.stereo, interleaved, 2);
    for (std::size_t i = 0; i < w.batch.size(); ++i) {
        written = written && writeWav(w.batch[i], noisySpeech(kBatchFileSeconds,
                                                              static_cast<std::uint32_t>(10 + i)));
    }
    return written;
}

// Runs `write` in a child process that then exits. A child started by posix_spawn reports the
// peak resident memory of this process's address space as its own (it shares it until its exec),
// so the signals are made elsewhere: this process stays small, and the children's peak_rss_mib is
// theirs whichever benchmark runs first.
bool writtenInChild(const std::function<bool()>& write) {
    const pid_t maker = fork();
    if (maker == 0) _exit(write() ? 0 : 1);
    int status = 0;
    return maker > 0 && waitpid(maker, &status, 0) == maker && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void prepareWorkspace() {
    Workspace& w = workspace();
    const char* toolOverride = std::getenv("SONOLOOM_DENOISE");
    w.tool = toolOverride != nullptr ? toolOverride : SONOLOOM_BENCH_TOOL;
    const char* before = std::getenv("SONOLOOM_DENOISE_BEFORE");
    w.toolBefore = before != nullptr ? before : "";

    std::string pattern = (fs::temp_directory_path() / "sonoloom-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        w.setupError = "cannot make a temporary directory: " + std::string(std::strerror(errno));
        return;
    }
    w.directory = pattern;
    w.first = w.directory / "speech-a.wav";
    w.second = w.directory / "speech-b.wav";
    w.stereo = w.directory / "speech-stereo.wav";
    for (std::size_t i = 0; i < kBatchFiles; ++i) {
        w.batch.push_back(w.directory / ("batch-" + std::to_string(i) + ".wav"));
    }
    const bool written = writtenInChild([&w] { return writeInputs(w); });
    if (!written) w.setupError = "cannot write the input files";

    // scripts/bench installs FFmpeg and passes the model; without either, arnndn is left out.
    const char* ffmpeg = std::getenv("SONOLOOM_BENCH_FFMPEG");
    const char* model = std::getenv("SONOLOOM_BENCH_ARNNDN_MODEL");
    w.ffmpeg = ffmpeg != nullptr ? ffmpeg : "";
    w.arnndnModel = model != nullptr ? model : "";
    if (w.ffmpeg.empty() || ::access(w.ffmpeg.c_str(), X_OK) != 0) {
        w.arnndnMissing =
            "FFmpeg's arnndn not timed: no executable ffmpeg in SONOLOOM_BENCH_FFMPEG";
    } else if (w.arnndnModel.empty() || !fs::is_regular_file(w.arnndnModel)) {
        w.arnndnMissing =
            "FFmpeg's arnndn not timed: no model file in SONOLOOM_BENCH_ARNNDN_MODEL (" +
            w.arnndnModel + ")";
    }
}

struct ChildRun {
    std::string error;  // empty on success
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakRssMiB = 0;  // the largest peak resident set of any one child
};

std::string firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Runs the commands, at most `atOnce` at a time (0: all at once), each with stdin from /dev/null
// and stdout and stderr into its own log in `logs`, and waits for all of them. Wall time runs
// until the last one exits.
ChildRun runChildren(const std::vector<std::vector<std::string>>& commands, const fs::path& logs,
                     std::size_t atOnce) {
    ChildRun result;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    std::vector<pid_t> pids;
    std::vector<fs::path> logFiles;
    std::size_t running = 0;
    // Reaps one child, any of them.
    const auto reap = [&]() {
        int status = 0;
        rusage usage{};
        const pid_t pid = wait4(-1, &status, 0, &usage);
        if (pid <= 0) {
            result.error = "wait4 failed: " + std::string(std::strerror(errno));
            running = 0;
            return;
        }
        --running;
        const std::size_t index =
            static_cast<std::size_t>(std::find(pids.begin(), pids.end(), pid) - pids.begin());
        result.cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
        // ru_maxrss is in KiB on Linux.
        result.peakRssMiB =
            std::max(result.peakRssMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);
        if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && result.error.empty() &&
            index < pids.size()) {
            result.error = fs::path(commands[index][0]).filename().string() + " failed (status " +
                           std::to_string(status) + "): " + firstLine(logFiles[index]);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<std::string>& args : commands) {
        if (atOnce != 0 && running >= atOnce) reap();
        const fs::path log = logs / ("child-" + std::to_string(pids.size()) + ".log");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> storage = args;
        std::vector<char*> argv;
        for (std::string& arg : storage) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            result.error = "cannot run " + args[0] + ": " + std::strerror(spawned);
            break;  // still reap the ones already running
        }
        pids.push_back(pid);
        logFiles.push_back(log);
        ++running;
    }
    while (running > 0) reap();
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// An output file and the number of frames it must have.
struct Output {
    fs::path path;
    sf_count_t frames = 0;
};

sf_count_t framesAt(double seconds) {
    return static_cast<sf_count_t>(seconds * kSampleRate);
}

// Times the commands once per iteration, at most `atOnce` at a time (0: all at once). The outputs
// are removed before each run and checked after the last one, so that a program that fails quietly
// does not show up as a fast one.
void timeChildren(benchmark::State& state, const std::vector<std::vector<std::string>>& commands,
                  const std::vector<Output>& outputs, double audioSeconds, std::size_t atOnce = 0) {
    const Workspace& w = workspace();
    if (!w.setupError.empty()) {
        state.SkipWithError(w.setupError.c_str());
        return;
    }
    if (commands.front().front().empty()) {
        state.SkipWithError(
            "sonoloom-denoise was not built with this tree; set SONOLOOM_DENOISE to its path");
        return;
    }
    double cpuSeconds = 0;
    double realTimeFactor = 0;
    double otherCores = 0;
    double peakRss = 0;
    for (auto _ : state) {
        for (const Output& output : outputs) fs::remove(output.path);
        const OtherLoad load;
        const ChildRun run = runChildren(commands, w.directory, atOnce);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        state.SetIterationTime(run.wallSeconds);
        cpuSeconds += run.cpuSeconds;
        realTimeFactor += audioSeconds / run.wallSeconds;
        otherCores += load.coresSince().value_or(0.0);
        peakRss = std::max(peakRss, run.peakRssMiB);
    }
    if (state.error_occurred()) return;
    for (const Output& output : outputs) {
        const sf_count_t frames = framesOf(output.path);
        if (frames != output.frames) {
            const std::string error = output.path.string() + " has " + std::to_string(frames) +
                                      " frames, the input " + std::to_string(output.frames);
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["child_cpu_s"] =
        benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] =
        benchmark::Counter(realTimeFactor, benchmark::Counter::kAvgIterations);
    // Cores that other processes kept busy meanwhile: what was left for the child.
    state.counters["others_cores"] =
        benchmark::Counter(otherCores, benchmark::Counter::kAvgIterations);
    state.counters["peak_rss_mib"] = peakRss;
}

void referenceOneFile(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path output = w.directory / "reference-out.wav";
    timeChildren(state, {{w.reference, w.first.string(), output.string()}},
                 {{output, framesAt(kFileSeconds)}}, kFileSeconds);
}

// Two reference pipelines at once: the speed-up that two processes get on this machine, in the
// same run, to hold the tool's -j 2 against.
void referenceTwoAtOnce(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path first = w.directory / "reference-a.wav";
    const fs::path second = w.directory / "reference-b.wav";
    timeChildren(state,
                 {{w.reference, w.first.string(), first.string()},
                  {w.reference, w.second.string(), second.string()}},
                 {{first, framesAt(kFileSeconds)}, {second, framesAt(kFileSeconds)}},
                 2 * kFileSeconds);
}

void toolOneFile(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path output = w.directory / "tool-out.wav";
    timeChildren(state, {{w.tool, w.first.string(), output.string()}},
                 {{output, framesAt(kFileSeconds)}}, kFileSeconds);
}

void toolBeforeOneFile(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path output = w.directory / "tool-before-out.wav";
    timeChildren(state, {{w.toolBefore, w.first.string(), output.string()}},
                 {{output, framesAt(kFileSeconds)}}, kFileSeconds);
}

fs::path toolStereoOutput(long jobs) {
    return workspace().directory / ("tool-stereo-j" + std::to_string(jobs) + ".wav");
}

void toolStereo(benchmark::State& state) {
    const Workspace& w = workspace();
    const std::string jobs = std::to_string(state.range(0));
    const fs::path output = toolStereoOutput(state.range(0));
    timeChildren(state, {{w.tool, w.stereo.string(), output.string(), "-j", jobs, "--quiet"}},
                 {{output, framesAt(kFileSeconds)}}, kFileSeconds);
}

fs::path toolBatchDirectory(long jobs) {
    return workspace().directory / ("tool-batch-j" + std::to_string(jobs));
}

void toolEightFiles(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path directory = toolBatchDirectory(state.range(0));
    fs::create_directories(directory);
    std::vector<std::string> command{w.tool};
    std::vector<Output> outputs;
    for (const fs::path& input : w.batch) {
        command.push_back(input.string());
        outputs.push_back({directory / input.filename(), framesAt(kBatchFileSeconds)});
    }
    for (const char* option : {"-o", directory.c_str(), "-j"}) command.emplace_back(option);
    command.push_back(std::to_string(state.range(0)));
    command.emplace_back("--quiet");
    timeChildren(state, {command}, outputs, kBatchFiles * kBatchFileSeconds);
}

std::vector<std::string> arnndnCommand(const fs::path& input, const fs::path& output) {
    const Workspace& w = workspace();
    return {w.ffmpeg,    "-nostdin", "-hide_banner",
            "-loglevel", "error",    "-i",
            input,       "-af",      "arnndn=m=" + w.arnndnModel,
            output};
}

void arnndnOneFile(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path output = w.directory / "arnndn-out.wav";
    timeChildren(state, {arnndnCommand(w.first, output)}, {{output, framesAt(kFileSeconds)}},
                 kFileSeconds);
}

// One FFmpeg: arnndn runs the channels of a frame on its own filter threads.
void arnndnStereo(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path output = w.directory / "arnndn-stereo.wav";
    timeChildren(state, {arnndnCommand(w.stereo, output)}, {{output, framesAt(kFileSeconds)}},
                 kFileSeconds);
}

// One FFmpeg per file, two at a time: how a shell would keep the two cores busy.
void arnndnEightFiles(benchmark::State& state) {
    const Workspace& w = workspace();
    const fs::path directory = w.directory / "arnndn-batch";
    fs::create_directories(directory);
    std::vector<std::vector<std::string>> commands;
    std::vector<Output> outputs;
    for (const fs::path& input : w.batch) {
        outputs.push_back({directory / input.filename(), framesAt(kBatchFileSeconds)});
        commands.push_back(arnndnCommand(input, outputs.back().path));
    }
    timeChildren(state, commands, outputs, kBatchFiles * kBatchFileSeconds, 2);
}

bool sameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second) return false;
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// Whether -j 2 wrote the very bytes that -j 1 wrote, for the stereo file and the batch.
std::vector<std::string> identityFigures(const Figures& figures) {
    std::vector<std::string> lines;
    const Workspace& w = workspace();
    if (figures.count("tool/stereo/j:1") != 0 && figures.count("tool/stereo/j:2") != 0) {
        const bool same = sameBytes(toolStereoOutput(1), toolStereoOutput(2));
        lines.push_back(std::string("Stereo output of -j 2 ") +
                        (same ? "is byte for byte the same as" : "**differs** from") +
                        " that of -j 1");
    }
    if (figures.count("tool/eight_files/j:1") != 0 && figures.count("tool/eight_files/j:2") != 0) {
        std::size_t same = 0;
        for (const fs::path& input : w.batch) {
            same += sameBytes(toolBatchDirectory(1) / input.filename(),
                              toolBatchDirectory(2) / input.filename())
                        ? 1
                        : 0;
        }
        lines.push_back("Eight files: " + std::to_string(same) + " of " +
                        std::to_string(w.batch.size()) +
                        " outputs of -j 2 are byte for byte the same as those of -j 1");
    }
    return lines;
}

double counter(const Figure& figure, const char* name) {
    const auto c = figure.counters.find(name);
    return c == figure.counters.end() ? 0.0 : c->second;
}

// The current tool against the earlier build, by the children's CPU time (less sensitive to
// other load than wall time).
std::vector<std::string> beforeFigures(const Figures& figures) {
    const auto before = figures.find("tool_before/one_file");
    const auto now = figures.find("tool/one_file");
    if (before == figures.end() || now == figures.end()) {
        return {};
    }
    char line[256];
    std::snprintf(line, sizeof(line),
                  "Child CPU time on one file (median): before %.3f s, now %.3f s; before / now = "
                  "%.4f",
                  counter(before->second, "child_cpu_s"), counter(now->second, "child_cpu_s"),
                  counter(before->second, "child_cpu_s") / counter(now->second, "child_cpu_s"));
    return {line};
}

std::vector<std::string> derivedFigures(const Figures& figures) {
    std::vector<std::string> lines;
    char text[400];
    const auto reference = figures.find("reference/one_file");
    const auto tool = figures.find("tool/one_file");
    if (reference != figures.end() && tool != figures.end()) {
        std::snprintf(
            text, sizeof text,
            "Child CPU time on one file (median): reference %.3f s, tool %.3f s; "
            "reference / tool = %.4f (less sensitive to other load than wall time)",
            counter(reference->second, "child_cpu_s"), counter(tool->second, "child_cpu_s"),
            counter(reference->second, "child_cpu_s") / counter(tool->second, "child_cpu_s"));
        lines.push_back(text);
    }
    const auto twoAtOnce = figures.find("reference/two_at_once");
    if (reference != figures.end() && twoAtOnce != figures.end()) {
        std::snprintf(text, sizeof text,
                      "What two processes gain on this machine in this run: 2 × reference on one "
                      "file / two references at once = %.3f (an ideal -j 2 gets the same)",
                      2 * reference->second.wallNs / twoAtOnce->second.wallNs);
        lines.push_back(text);
    }
    // Per stream, CPU time against CPU time: what each network costs, whatever the threads.
    for (const auto& [peer, ours] :
         {std::pair<const char*, const char*>{"arnndn/one_file", "tool/one_file"},
          {"arnndn/stereo", "tool/stereo/j:2"},
          {"arnndn/eight_files", "tool/eight_files/j:2"}}) {
        const auto p = figures.find(peer);
        const auto o = figures.find(ours);
        if (p == figures.end() || o == figures.end()) continue;
        std::snprintf(text, sizeof text,
                      "`%s` against `%s`: wall time %.3f s / %.3f s (tool / arnndn = %.3f), "
                      "child CPU time %.2f s / %.2f s (tool / arnndn = %.3f), peak RSS %.1f MiB / "
                      "%.1f MiB",
                      ours, peer, o->second.wallNs * 1e-9, p->second.wallNs * 1e-9,
                      o->second.wallNs / p->second.wallNs, counter(o->second, "child_cpu_s"),
                      counter(p->second, "child_cpu_s"),
                      counter(o->second, "child_cpu_s") / counter(p->second, "child_cpu_s"),
                      counter(o->second, "peak_rss_mib"), counter(p->second, "peak_rss_mib"));
        lines.push_back(text);
    }
    for (const auto& [key, figure] : figures) {
        const auto x = figure.counters.find("x_realtime");
        if (x == figure.counters.end()) continue;
        std::snprintf(text, sizeof text,
                      "`%s`: %.0f× real time (audio duration / wall time); child CPU / wall = "
                      "%.2f cores in use; peak RSS %.1f MiB; other processes meanwhile: %.2f cores",
                      key.c_str(), x->second,
                      counter(figure, "child_cpu_s") / (figure.wallNs * 1e-9),
                      counter(figure, "peak_rss_mib"), counter(figure, "others_cores"));
        lines.push_back(text);
    }
    return lines;
}

// ---- Corpus: per-file overhead ----

constexpr std::size_t kShortFiles = 200;
constexpr std::size_t kLongFiles = 8;

struct Corpus {
    fs::path shortDirectory;
    fs::path longDirectory;
    fs::path oneFile;
    std::vector<sf_count_t> shortFrames;
    std::vector<sf_count_t> longFrames;
    sf_count_t totalFrames = 0;
    std::string error;
};

// Made on first use, so that runs filtered to other benchmarks do not pay for it. One signal is
// cut three ways, so every variant denoises exactly the same audio.
const Corpus& corpus() {
    static const Corpus made = [] {
        Corpus c;
        const Workspace& w = workspace();
        c.shortDirectory = w.directory / "corpus-short";
        c.longDirectory = w.directory / "corpus-long";
        c.oneFile = w.directory / "corpus-one.wav";
        // Durations spread evenly over 2 to 10 s in a scrambled order, whole 10 ms blocks.
        for (std::size_t i = 0; i < kShortFiles; ++i) {
            const double seconds =
                2.0 + 8.0 * static_cast<double>((i * 7919) % kShortFiles) / (kShortFiles - 1);
            const auto blocks = static_cast<sf_count_t>(seconds * 100.0);
            c.shortFrames.push_back(blocks * kBlockFrames);
            c.totalFrames += c.shortFrames.back();
        }
        // The long files split the same audio at whole blocks.
        sf_count_t start = 0;
        for (std::size_t i = 0; i < kLongFiles; ++i) {
            const sf_count_t blocks = c.totalFrames / kBlockFrames;
            const sf_count_t end =
                i + 1 == kLongFiles
                    ? c.totalFrames
                    : static_cast<sf_count_t>(blocks * (i + 1) / kLongFiles) * kBlockFrames;
            c.longFrames.push_back(end - start);
            start = end;
        }
        // Only the lengths stay in this process; the audio is made and written in a child.
        const bool written = writtenInChild([&c] {
            NoisySpeechOptions options;
            options.seed = 3;
            const std::vector<std::int16_t> all =
                makeNoisySpeech(static_cast<std::size_t>(c.totalFrames), options);
            const auto slice = [&](sf_count_t from, sf_count_t count) {
                return std::vector<std::int16_t>(all.begin() + from, all.begin() + from + count);
            };
            fs::create_directories(c.shortDirectory);
            fs::create_directories(c.longDirectory);
            bool ok = writeWav(c.oneFile, all);
            sf_count_t from = 0;
            for (std::size_t i = 0; i < kShortFiles; ++i) {
                // Ten speakers' folders, as a corpus is laid out.
                const fs::path folder = c.shortDirectory / ("speaker" + std::to_string(i % 10));
                fs::create_directories(folder);
                char name[32];
                std::snprintf(name, sizeof name, "utt%03zu.wav", i);
                ok = writeWav(folder / name, slice(from, c.shortFrames[i])) && ok;
                from += c.shortFrames[i];
            }
            from = 0;
            for (std::size_t i = 0; i < kLongFiles; ++i) {
                ok = writeWav(c.longDirectory / ("long" + std::to_string(i) + ".wav"),
                              slice(from, c.longFrames[i])) &&
                     ok;
                from += c.longFrames[i];
            }
            return ok;
        });
        if (!written) c.error = "cannot write the corpus";
        return c;
    }();
    return made;
}

std::size_t linesWith(const fs::path& path, const std::string& text) {
    std::ifstream file(path);
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Totals over a corpus benchmark's iterations.
struct CorpusRuns {
    fs::path output;
    fs::path manifest;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double otherCores = 0;
};

// One tool run over `input` (a folder, walked with -r, or a file) with -j 2 and a manifest, once
// per iteration, into a fresh output folder. nullopt, with the benchmark skipped, when the inputs
// could not be made (`inputError`) or a run fails.
std::optional<CorpusRuns> runOverCorpus(benchmark::State& state, const fs::path& input,
                                        const std::string& inputError) {
    const Workspace& w = workspace();
    const std::string& error = !w.setupError.empty() ? w.setupError : inputError;
    if (!error.empty() || w.tool.empty()) {
        state.SkipWithError(error.empty() ? "sonoloom-denoise was not built with this tree"
                                          : error.c_str());
        return std::nullopt;
    }
    CorpusRuns runs;
    runs.output = w.directory / ("out-" + input.filename().string());
    runs.manifest = w.directory / ("manifest-" + input.filename().string() + ".jsonl");
    const fs::path& output = runs.output;
    const fs::path& manifest = runs.manifest;
    for (auto _ : state) {
        fs::remove_all(output);
        fs::remove(manifest);
        fs::create_directories(output);
        const OtherLoad load;
        const ChildRun run = runChildren({{w.tool, "-q", "-j", "2", "--manifest", manifest.string(),
                                           "-r", input.string(), "-o", output.string()}},
                                         w.directory, 1);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return std::nullopt;
        }
        state.SetIterationTime(run.wallSeconds);
        runs.wallSeconds += run.wallSeconds;
        runs.cpuSeconds += run.cpuSeconds;
        runs.otherCores += load.coresSince().value_or(0.0);
    }
    return runs;
}

// The 20-minute corpus through runOverCorpus. Checked after the last run: a manifest line saying
// "done" for every file and every output as long as its input.
void timeCorpus(benchmark::State& state, const fs::path& input, std::size_t files) {
    const Corpus& c = corpus();
    const std::optional<CorpusRuns> runs = runOverCorpus(state, input, c.error);
    if (!runs) return;
    const double audioSeconds = static_cast<double>(c.totalFrames) / kSampleRate;
    const std::size_t done = linesWith(runs->manifest, "\"status\":\"done\"");
    sf_count_t outputFrames = 0;
    for (const auto& entry : fs::recursive_directory_iterator(runs->output)) {
        if (entry.is_regular_file()) outputFrames += framesOf(entry.path());
    }
    if (done != files || outputFrames != c.totalFrames) {
        const std::string message = std::to_string(done) + " of " + std::to_string(files) +
                                    " manifest lines done, " + std::to_string(outputFrames) +
                                    " output frames of " + std::to_string(c.totalFrames);
        state.SkipWithError(message.c_str());
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["child_cpu_s"] = runs->cpuSeconds / iterations;
    state.counters["files_per_s"] = static_cast<double>(files) * iterations / runs->wallSeconds;
    state.counters["x_realtime"] = audioSeconds * iterations / runs->wallSeconds;
    state.counters["others_cores"] = runs->otherCores / iterations;
}

// The cost of a file alone: 200 files of 0.1 s each against one such file. Their audio is next to
// nothing, so what the 199 extra files add is the per-file work (open, node set-up, write, fsync,
// rename, manifest line), measured with far less noise than the difference of two 20-minute runs.
constexpr std::size_t kTinyFiles = 200;
constexpr sf_count_t kTinyFrames = 10 * kBlockFrames;

struct TinyCorpus {
    fs::path many;
    fs::path one;
    std::string error;
};

const TinyCorpus& tinyCorpus() {
    static const TinyCorpus made = [] {
        TinyCorpus t;
        const Workspace& w = workspace();
        t.many = w.directory / "tiny-many";
        t.one = w.directory / "tiny-one";
        const bool written = writtenInChild([&t] {
            NoisySpeechOptions options;
            options.seed = 4;
            const std::vector<std::int16_t> all =
                makeNoisySpeech(static_cast<std::size_t>(kTinyFrames) * kTinyFiles, options);
            bool ok = true;
            for (std::size_t i = 0; i < kTinyFiles; ++i) {
                const fs::path folder = t.many / ("speaker" + std::to_string(i % 10));
                fs::create_directories(folder);
                const auto from = static_cast<std::ptrdiff_t>(i) * kTinyFrames;
                const std::vector<std::int16_t> part(all.begin() + from,
                                                     all.begin() + from + kTinyFrames);
                char name[32];
                std::snprintf(name, sizeof name, "utt%03zu.wav", i);
                ok = writeWav(folder / name, part) && ok;
                if (i == 0) {
                    fs::create_directories(t.one);
                    ok = writeWav(t.one / name, part) && ok;
                }
            }
            return ok;
        });
        if (!written) t.error = "cannot write the tiny files";
        return t;
    }();
    return made;
}

// Like timeCorpus, for the tiny files.
void timeTiny(benchmark::State& state, const fs::path& input, std::size_t files) {
    const std::optional<CorpusRuns> runs = runOverCorpus(state, input, tinyCorpus().error);
    if (!runs) return;
    if (linesWith(runs->manifest, "\"status\":\"done\"") != files) {
        state.SkipWithError("not every tiny file is done");
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["child_cpu_s"] = runs->cpuSeconds / iterations;
    state.counters["others_cores"] = runs->otherCores / iterations;
}

void corpusTinyFiles(benchmark::State& state) {
    timeTiny(state, tinyCorpus().many, kTinyFiles);
}

void corpusTinyOne(benchmark::State& state) {
    timeTiny(state, tinyCorpus().one, 1);
}

void corpusShortFiles(benchmark::State& state) {
    timeCorpus(state, corpus().shortDirectory, kShortFiles);
}

void corpusLongFiles(benchmark::State& state) {
    timeCorpus(state, corpus().longDirectory, kLongFiles);
}

void corpusOneFile(benchmark::State& state) {
    timeCorpus(state, corpus().oneFile, 1);
}

// CPU time of the child per second of audio, short files over one file, less one: what a file
// costs beyond its audio (the tool's start and its latency probe are paid once in both).
Measure perFileOverhead(const std::string& files, const std::string& reference) {
    return [=](const Figures& figures) -> std::optional<double> {
        const std::optional<double> many = counterOf(files, "child_cpu_s")(figures);
        const std::optional<double> one = counterOf(reference, "child_cpu_s")(figures);
        if (!many || !one || *one <= 0) return std::nullopt;
        return *many / *one - 1.0;
    };
}

std::vector<std::string> corpusFigures(const Figures& figures) {
    std::vector<std::string> lines;
    for (const char* key : {"corpus/short_200", "corpus/long_8", "corpus/one_file"}) {
        const auto f = figures.find(key);
        if (f == figures.end()) continue;
        const double audioSeconds = static_cast<double>(corpus().totalFrames) / kSampleRate;
        const auto counter = [&](const char* name) {
            const auto value = f->second.counters.find(name);
            return value == f->second.counters.end() ? 0.0 : value->second;
        };
        char text[300];
        std::snprintf(text, sizeof text,
                      "`%s` (%.0f s of audio, -j 2): %.1f files/s, %.0f× real time; child CPU "
                      "%.2f s (%.2f ms per second of audio); other processes meanwhile: %.2f "
                      "cores",
                      key, audioSeconds, counter("files_per_s"), counter("x_realtime"),
                      counter("child_cpu_s"), 1000.0 * counter("child_cpu_s") / audioSeconds,
                      counter("others_cores"));
        lines.push_back(text);
    }
    const std::optional<double> tinyMany = counterOf("corpus/tiny_200", "child_cpu_s")(figures);
    const std::optional<double> tinyOne = counterOf("corpus/tiny_1", "child_cpu_s")(figures);
    if (tinyMany && tinyOne) {
        const double perFile = (*tinyMany - *tinyOne) / (kTinyFiles - 1);
        char text[400];
        std::snprintf(text, sizeof text,
                      "Per-file cost from the 0.1 s files: (CPU of 200 - CPU of 1) / 199 = %.2f ms "
                      "(the 0.1 s of audio each included)",
                      1000.0 * perFile);
        lines.push_back(text);
        const std::optional<double> one = counterOf("corpus/one_file", "child_cpu_s")(figures);
        if (one && *one > 0) {
            std::snprintf(text, sizeof text,
                          "200 such costs against the CPU of the corpus in one file: %.2f %% "
                          "(the per-file overhead of the short-file corpus, from its parts)",
                          100.0 * kShortFiles * perFile / *one);
            lines.push_back(text);
        }
    }
    const auto shortFiles = figures.find("corpus/short_200");
    const auto longFiles = figures.find("corpus/long_8");
    if (shortFiles != figures.end() && longFiles != figures.end()) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "Wall time, 200 short files / 8 long files, both -j 2: %.3f (both keep two "
                      "workers busy; one file cannot, so its wall time is no reference)",
                      shortFiles->second.wallNs / longFiles->second.wallNs);
        lines.push_back(text);
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    prepareWorkspace();
    const Workspace& w = workspace();

    std::vector<benchmark::internal::Benchmark*> benchmarks{
        benchmark::RegisterBenchmark("reference/one_file", referenceOneFile),
        benchmark::RegisterBenchmark("reference/two_at_once", referenceTwoAtOnce),
        benchmark::RegisterBenchmark("tool/one_file", toolOneFile),
        benchmark::RegisterBenchmark("tool/stereo", toolStereo)->ArgName("j")->Arg(1)->Arg(2),
        benchmark::RegisterBenchmark("tool/eight_files", toolEightFiles)
            ->ArgName("j")
            ->Arg(1)
            ->Arg(2)};
    if (!w.toolBefore.empty()) {
        benchmarks.push_back(
            benchmark::RegisterBenchmark("tool_before/one_file", toolBeforeOneFile));
    }
    if (w.arnndnMissing.empty()) {
        benchmarks.push_back(benchmark::RegisterBenchmark("arnndn/one_file", arnndnOneFile));
        benchmarks.push_back(benchmark::RegisterBenchmark("arnndn/stereo", arnndnStereo));
        benchmarks.push_back(benchmark::RegisterBenchmark("arnndn/eight_files", arnndnEightFiles));
    }
    for (auto* b : benchmarks) b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

    // 20 minutes of audio a run: three repetitions keep the suite's length bearable.
    for (auto* b : {benchmark::RegisterBenchmark("corpus/short_200", corpusShortFiles),
                    benchmark::RegisterBenchmark("corpus/long_8", corpusLongFiles),
                    benchmark::RegisterBenchmark("corpus/one_file", corpusOneFile),
                    benchmark::RegisterBenchmark("corpus/tiny_200", corpusTinyFiles),
                    benchmark::RegisterBenchmark("corpus/tiny_1", corpusTinyOne)}) {
        b->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
    }

    MedianReporter reporter(
        "Command-line tool and FFmpeg's arnndn: 5-minute 48 kHz mono and stereo 16-bit WAV files, "
        "eight 1-minute mono files, and a 20-minute corpus");
    reporter.addTarget(
        {"tool speed / reference speed, one mono file (reference time / tool time, "
         "wall)",
         timeRatio("reference/one_file", "tool/one_file", Clock::Wall), Target::Op::AtLeast, 0.98});
    reporter.addTarget({"stereo file, -j 2 speed-up over -j 1 (time -j 1 / time -j 2, wall)",
                        timeRatio("tool/stereo/j:1", "tool/stereo/j:2", Clock::Wall),
                        Target::Op::AtLeast, 1.85});
    reporter.addTarget({"stereo file, tool -j 2 / arnndn (wall time)",
                        timeRatio("tool/stereo/j:2", "arnndn/stereo", Clock::Wall),
                        Target::Op::Below, 1.0});
    reporter.addTarget({"eight files, -j 2 speed-up over -j 1 (time -j 1 / time -j 2, wall)",
                        timeRatio("tool/eight_files/j:1", "tool/eight_files/j:2", Clock::Wall),
                        Target::Op::AtLeast, 1.9});
    reporter.addTarget(
        {"per-file overhead, 200 short files against the same audio in one file "
         "(child CPU time, short / one - 1)",
         perFileOverhead("corpus/short_200", "corpus/one_file"), Target::Op::Below, 0.05});
    reporter.addTarget({"per-file overhead, 8 long files against one file (child CPU time)",
                        perFileOverhead("corpus/long_8", "corpus/one_file"), Target::Op::Below,
                        0.05});
    if (!w.toolBefore.empty()) {
        reporter.addTarget(
            {"tool speed / the earlier build's (SONOLOOM_DENOISE_BEFORE), one mono "
             "file (time before / time now, wall)",
             timeRatio("tool_before/one_file", "tool/one_file", Clock::Wall), Target::Op::AtLeast,
             0.98});
        reporter.addDerived(beforeFigures);
    }
    reporter.addDerived(identityFigures);
    reporter.addDerived(derivedFigures);
    reporter.addDerived(corpusFigures);
    if (!w.arnndnMissing.empty()) reporter.addNote(w.arnndnMissing);

    const int status =
        runSuite(argc, argv, reporter,
                 {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
    if (!w.directory.empty()) fs::remove_all(w.directory);
    return status;
}
