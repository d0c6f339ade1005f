// sonoloom-denoise as a stage of a pipeline: peak memory for a short and a long stream through
// standard input and output, the time from a live producer's first byte to the first byte out,
// and the speed of a stream against the same file processed file to file.
//
// The long stream's length is SONOLOOM_BENCH_STREAM_MINUTES (default 60): on a busy machine a
// shorter one still shows whether memory grows with the length.

#include <sonoloom/audiofile/StreamHeaderWriter.h>
#include "BenchReport.h"
#include "TestSignal.h"
#include "support/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sonoloom::bench;
using SteadyClock = std::chrono::steady_clock;
using sonoloom::test::ChildProcess;
using sonoloom::audiofile::StreamHeaderWriter;

#ifndef SONOLOOM_BENCH_TOOL
// With no built-in path the tool comes only from SONOLOOM_DENOISE; prepareWorkspace turns an empty
// path into a setup error that every benchmark reports as its skip reason.
#define SONOLOOM_BENCH_TOOL ""
#endif

// Length of the file that both throughput runs process: 300 s of mono audio, five minutes.
constexpr double kThroughputSeconds = 300.0;

// Filled once by prepareWorkspace before any benchmark is registered and read by all of them; a
// non-empty setupError makes each benchmark skip rather than run against a half-made workspace.
struct Workspace {
    fs::path directory;
    std::string tool;
    std::vector<std::int16_t> speech;  // 10 s, mono, cycled through for the long streams
    // A mono 16-bit WAV in the temporary directory, read whole by the streamed throughput run and
    // passed by path to the file-to-file one.
    fs::path throughputInput;
    double delayMs = 0.0;  // the plug-in's, as the tool measures it
    // Never below 2 once read from the environment, so the long run stays a distinct argument from
    // the 1-minute run it is compared with.
    int longMinutes = 60;
    std::string setupError;
};

// A single function-local static, so main, the benchmarks and the report all see the same paths
// and figures.
Workspace& workspace() {
    static Workspace w;
    return w;
}

// The tool with its standard output (and input, when inputPipe) on pipes held here; standard
// error into a log. A tool that cannot be started ends the benchmark.
std::unique_ptr<ChildProcess> spawnTool(const std::vector<std::string>& arguments,
                                        const fs::path& log, bool inputPipe,
                                        const std::string& inputFile = "") {
    // Standard input comes from the pipe or from inputFile; when inputPipe is false inputFile must
    // name something openable, which callers give as /dev/null.
    ChildProcess::Setup setup;
    setup.program = workspace().tool;
    setup.arguments = arguments;
    setup.input = inputPipe ? ChildProcess::Stream::pipe() : ChildProcess::Stream::file(inputFile);
    setup.output = ChildProcess::Stream::pipe();
    // Errors go to a per-benchmark log so that firstLine can put the tool's first complaint into a
    // skip message.
    setup.errors = ChildProcess::Stream::file(log.string());
    std::unique_ptr<ChildProcess> child;
    try {
        child = std::make_unique<ChildProcess>(setup);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // Ends the whole process rather than skipping, since every later benchmark would fail to
        // spawn the same program.
        std::exit(1);
    }
    if (inputPipe) {
        // Partial writes, so that pump() never blocks on a full pipe while the child waits for
        // its output to be read.
        fcntl(child->inputDescriptor(), F_SETFL, O_NONBLOCK);
    }
    return child;
}

// status stays -1 unless the wait fills it in, so only a real zero exit reads as success.
struct Finished {
    int status = -1;
    double cpuSeconds = 0;
};

Finished reap(ChildProcess& child) {
    // Input is closed first so a child reading standard input sees end of file; closing the output
    // before waiting means a child still writing gets an error instead of blocking on a pipe
    // nobody drains.
    child.closeInput();
    child.closeOutput();
    const ChildProcess::Exit exit = child.wait();
    return {exit.status, exit.cpuSeconds};
}

std::string firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The child's peak resident memory so far, from /proc: ru_maxrss from wait4 would also count the
// benchmark's own memory, which the child shared until its exec (posix_spawn's vfork).
double highWaterMb(pid_t pid) {
    // VmHWM is given in kB, so dividing by 1024 gives MB; a process already gone yields 0, which
    // the caller's max leaves harmless.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // atof skips the spaces after the six-character "VmHWM:" prefix and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

// Feeds `produce` into the child's input as fast as it takes it and drains its output; returns
// the bytes that came out. peakMb: the child's peak memory, last read as its output ended.
template <typename Producer>
std::uint64_t pump(ChildProcess& child, Producer produce, double* peakMb = nullptr) {
    // pending holds one producer chunk and offset how much of it the child has taken; the producer
    // is asked for more only once offset reaches the end, and it refills pending in place.
    std::vector<char> pending;
    std::size_t offset = 0;
    bool inputOpen = true;
    std::uint64_t received = 0;
    std::vector<char> sink(1 << 16);
    for (;;) {
        if (inputOpen && offset == pending.size()) {
            offset = 0;
            // A producer returning false marks the end of the stream: closing the pipe lets the
            // child finish and close its output, which is what ends the loop.
            if (!produce(pending)) {
                child.closeInput();
                inputOpen = false;
            }
        }
        pollfd watched[2] = {{child.outputDescriptor(), POLLIN, 0},
                             {child.inputDescriptor(), POLLOUT, 0}};
        // Once input is closed only the output is watched; the infinite timeout relies on the
        // child either writing or exiting.
        if (poll(watched, inputOpen ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (watched[0].revents != 0) {
            // Sampled each time the output is ready, the final end of file included, so the last
            // sample is taken as the output ends.
            if (peakMb != nullptr) *peakMb = std::max(*peakMb, highWaterMb(child.getPid()));
            const ssize_t got = read(child.outputDescriptor(), sink.data(), sink.size());
            // Zero means the child closed its output; a read error ends the pump the same way.
            if (got <= 0) break;
            received += static_cast<std::uint64_t>(got);
        }
        if (inputOpen && watched[1].revents != 0) {
            const ssize_t written = ChildProcess::writeToPipe(
                child.inputDescriptor(), pending.data() + offset, pending.size() - offset);
            // EAGAIN means the non-blocking pipe is full, so the same bytes are offered again
            // after the next poll; any other failure, such as the child having exited, stops
            // feeding it.
            if (written < 0 && errno != EINTR && errno != EAGAIN) {
                child.closeInput();
                inputOpen = false;
            } else if (written > 0) {
                offset += static_cast<std::size_t>(written);
            }
        }
    }
    return received;
}

// Must run before registration, as main uses longMinutes in a benchmark name and delayMs in the
// report note; each failure sets setupError and returns early.
void prepareWorkspace() {
    Workspace& w = workspace();
    const char* toolOverride = std::getenv("SONOLOOM_DENOISE");
    w.tool = toolOverride != nullptr ? toolOverride : SONOLOOM_BENCH_TOOL;
    if (const char* minutes = std::getenv("SONOLOOM_BENCH_STREAM_MINUTES")) {
        // A value that is not a number reads as 0 and so becomes 2.
        w.longMinutes = std::max(2, std::atoi(minutes));
    }
    if (w.tool.empty()) {
        w.setupError = "sonoloom-denoise was not built with this tree; set SONOLOOM_DENOISE";
        return;
    }
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the new directory's path.
    std::string pattern = (fs::temp_directory_path() / "sonoloom-bench-stream-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        w.setupError = "cannot make a temporary directory";
        return;
    }
    w.directory = pattern;
    // Ten seconds of noisy speech kept in memory; the long streams and the live producer both draw
    // their samples from it.
    w.speech = makeNoisySpeech(10 * kSampleRate, {});

    // The file for the throughput comparison.
    const std::vector<std::int16_t> samples =
        makeNoisySpeech(static_cast<std::size_t>(kThroughputSeconds * kSampleRate), {});
    w.throughputInput = w.directory / "throughput.wav";
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSampleRate);
    info.channels = 1;
    // Mono 16-bit PCM at kSampleRate; sf_write_short counts samples, which for one channel equals
    // frames.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(w.throughputInput.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        w.setupError = "cannot write the throughput input";
        return;
    }
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);

    // The plug-in's delay, from the tool's own report of its built-in example.
    const fs::path demo = w.directory / "demo";
    fs::create_directories(demo);
    const std::unique_ptr<ChildProcess> child =
        spawnTool({"-o", demo.string()}, w.directory / "demo.log", false, "/dev/null");
    std::string text;
    std::vector<char> buffer(4096);
    for (ssize_t got; (got = read(child->outputDescriptor(), buffer.data(), buffer.size())) > 0;) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    reap(*child);
    std::smatch match;
    if (std::regex_search(text, match, std::regex(R"(delay of (\d+) samples)"))) {
        // Samples to milliseconds: at 48 kHz a report of 480 samples gives 480 × 1000 / 48000 = 10
        // ms.
        w.delayMs = std::stod(match[1]) * 1000.0 / kSampleRate;
    } else {
        w.setupError = "the tool did not report its delay: " + text;
    }
}

// Stereo 48 kHz through standard input to standard output, as fast as the tool takes it.
void peakRss(benchmark::State& state) {
    Workspace& w = workspace();
    if (!w.setupError.empty()) {
        state.SkipWithError(w.setupError.c_str());
        return;
    }
    const auto minutes = static_cast<int>(state.range(0));
    // Stereo frames to send; each is 4 bytes, two 16-bit samples.
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * kSampleRate;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const std::unique_ptr<ChildProcess> child =
            spawnTool({"--quiet", "-", "-"}, w.directory / "rss.log", true);
        std::uint64_t sent = 0;
        bool headerSent = false;
        double peakMb = 0.0;
        const std::uint64_t received = pump(
            *child,
            [&](std::vector<char>& bytes) {
                // The first call hands over only the stereo 16-bit WAV header at kSampleRate;
                // audio follows from the second call on.
                if (!headerSent) {
                    const std::string header = StreamHeaderWriter::headerFor(
                        SF_FORMAT_WAV | SF_FORMAT_PCM_16, static_cast<int>(kSampleRate), 2);
                    bytes.assign(header.begin(), header.end());
                    headerSent = true;
                    return true;
                }
                if (sent == frames) return false;
                // One second at a time; the right channel lags the left by 3.7 s of the cycle.
                const std::uint64_t count = std::min<std::uint64_t>(kSampleRate, frames - sent);
                // Interleaved left and right, 2 bytes each, written through an int16 view of the
                // byte buffer.
                bytes.resize(count * 4);
                auto* out = reinterpret_cast<std::int16_t*>(bytes.data());
                for (std::uint64_t i = 0; i < count; ++i) {
                    // Indices wrap around the 10-second clip, so a stream of any length is filled
                    // from the same samples.
                    const std::size_t at = (sent + i) % w.speech.size();
                    out[2 * i] = w.speech[at];
                    out[2 * i + 1] = w.speech[(at + 177600) % w.speech.size()];
                }
                sent += count;
                return true;
            },
            &peakMb);
        const Finished finished = reap(*child);
        // Wall time from spawn to exit, so start-up and the final drain count toward the
        // iteration.
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
        // The tool must give back every frame it was sent, 4 bytes each, plus 44 bytes for a WAV
        // header: 1 minute at 48 kHz expects 44 + 2,880,000 × 4 = 11,520,044 bytes.
        if (finished.status != 0 || received != 44 + frames * 4) {
            const std::string error = "status " + std::to_string(finished.status) + ", " +
                                      std::to_string(received) +
                                      " bytes out: " + firstLine(w.directory / "rss.log");
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["peak_rss_mb"] = peakMb;
        state.counters["minutes"] = minutes;
        // Audio seconds over wall seconds: 60 minutes streamed in 120 s gives 3600 / 120 = 30.
        state.counters["x_realtime"] =
            static_cast<double>(minutes) * 60.0 /
            std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
}

// Waits until the child has used no CPU for a while: loaded, probed and waiting on its input.
void waitUntilIdle(pid_t pid) {
    // Sums utime and stime, fields 14 and 15 of /proc/pid/stat, in clock ticks; parsing starts
    // after the last ')' because the command name in parentheses may hold spaces, and the field
    // after it is number 3.
    const auto cpuTicks = [pid]() {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::atoll(field.c_str());
        }
        return ticks;
    };
    long long previous = -1;
    // Needs three successive 200 ms samples with unchanged ticks, about 600 ms idle; previous
    // starts at -1 so the first sample never counts as quiet.
    for (int quiet = 0; quiet < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long long now = cpuTicks();
        quiet = now == previous ? quiet + 1 : 0;
        previous = now;
    }
}

// A producer at the pace of a recorder, 10 ms per write: the time from its first byte to the
// first byte out.
void firstOutput(benchmark::State& state, bool keepLatency) {
    Workspace& w = workspace();
    if (!w.setupError.empty()) {
        state.SkipWithError(w.setupError.c_str());
        return;
    }
    const int rate = static_cast<int>(state.range(0));
    // Frames in 10 ms: 480 at 48000 Hz, 441 at 44100 Hz; each write is piece × 2 bytes of mono
    // 16-bit audio.
    const std::size_t piece = static_cast<std::size_t>(rate / 100);
    for (auto _ : state) {
        // Raw mono s16 at the benchmark's rate, so no header is sent and the first piece is
        // already audio.
        std::vector<std::string> arguments{"--quiet", "--raw", std::to_string(rate) + ":1:s16", "-",
                                           "-"};
        if (keepLatency) arguments.insert(arguments.begin(), "--keep-latency");
        const std::unique_ptr<ChildProcess> child =
            spawnTool(arguments, w.directory / "latency.log", true);
        // The clock starts only once the child sits idle on its input, which keeps its start-up
        // out of the measured time.
        waitUntilIdle(child->getPid());
        const auto start = SteadyClock::now();
        double firstMs = -1;
        // Stops after one second of input or at the first byte of output, whichever comes first.
        for (std::size_t written = 0; written < static_cast<std::size_t>(rate) && firstMs < 0;
             written += piece) {
            const ssize_t sent = ChildProcess::writeToPipe(child->inputDescriptor(),
                                                           w.speech.data() + written, piece * 2);
            if (sent != static_cast<ssize_t>(piece * 2)) break;
            // Deadlines count from start: after the first piece (written 0) the next is due at
            // start + 10 ms, after the second at start + 20 ms.
            const auto next = start + std::chrono::microseconds(10000 * (written / piece + 1));
            // Until the next piece is due, watch for output.
            for (auto now = SteadyClock::now(); now < next && firstMs < 0;
                 now = SteadyClock::now()) {
                pollfd watched{child->outputDescriptor(), POLLIN, 0};
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
                // The wait is truncated to whole milliseconds, so one is added to avoid polling
                // with a zero timeout just before the deadline.
                if (poll(&watched, 1, static_cast<int>(wait.count()) + 1) > 0) {
                    firstMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - start)
                                  .count();
                }
            }
        }
        // The child would otherwise go on waiting for input; SIGTERM ends it and reap collects its
        // status.
        child->sendSignal(SIGTERM);
        reap(*child);
        state.SetIterationTime(firstMs / 1000.0);
        if (firstMs < 0) {
            state.SkipWithError("no output within a second of live input");
            return;
        }
        state.counters["first_output_ms"] = firstMs;
        // The compensated run has the plug-in's measured delay taken off, leaving what the stream
        // adds beyond it; with --keep-latency the full time is reported.
        state.counters["over_delay_ms"] = firstMs - (keepLatency ? 0.0 : w.delayMs);
    }
}

void firstOutputCompensated(benchmark::State& state) {
    firstOutput(state, false);
}

void firstOutputKeepLatency(benchmark::State& state) {
    firstOutput(state, true);
}

// The same 5-minute file file to file, and as a stream through pipes.
void throughput(benchmark::State& state, bool streamed) {
    Workspace& w = workspace();
    if (!w.setupError.empty()) {
        state.SkipWithError(w.setupError.c_str());
        return;
    }
    // The input is read whole before the loop so that reading it stays out of the timed part.
    const std::string bytes = [&]() {
        std::ifstream file(w.throughputInput, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    }();
    for (auto _ : state) {
        const fs::path output = w.directory / "throughput-out.wav";
        // Removed so the file-to-file run writes a fresh output in each iteration.
        fs::remove(output);
        const auto start = SteadyClock::now();
        const std::unique_ptr<ChildProcess> child =
            streamed ? spawnTool({"--quiet", "-", "-"}, w.directory / "throughput.log", true)
                     : spawnTool({"--quiet", w.throughputInput.string(), output.string()},
                                 w.directory / "throughput.log", false, "/dev/null");
        bool sent = false;
        if (streamed) {
            // A single producer call hands over the whole file; pump then feeds it in as many
            // writes as the pipe takes while draining and discarding the output.
            pump(*child, [&](std::vector<char>& pending) {
                if (sent) return false;
                pending.assign(bytes.begin(), bytes.end());
                sent = true;
                return true;
            });
        }
        const Finished finished = reap(*child);
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
        if (finished.status != 0) {
            state.SkipWithError(("status " + std::to_string(finished.status) + ": " +
                                 firstLine(w.directory / "throughput.log"))
                                    .c_str());
            return;
        }
        state.counters["child_cpu_s"] = finished.cpuSeconds;
    }
}

void throughputFile(benchmark::State& state) {
    throughput(state, false);
}

void throughputStream(benchmark::State& state) {
    throughput(state, true);
}

}  // namespace

int main(int argc, char** argv) {
    // A child that ends early must show up as its status, not kill the suite.
    signal(SIGPIPE, SIG_IGN);
    prepareWorkspace();
    const Workspace& w = workspace();
    // Google Benchmark names an argument run as name/ArgName:value; counterOf has to find the long
    // run under exactly this name.
    const std::string longName = "stream/peak_rss/minutes:" + std::to_string(w.longMinutes);

    // Repetitions(1) overrides the suite-wide three, so each stream length runs once.
    benchmark::RegisterBenchmark("stream/peak_rss", peakRss)
        ->ArgName("minutes")
        ->Arg(1)
        ->Arg(w.longMinutes)
        ->Iterations(1)
        ->Repetitions(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    for (auto* b : {benchmark::RegisterBenchmark("stream/first_output", firstOutputCompensated),
                    benchmark::RegisterBenchmark("stream/first_output_keep_latency",
                                                 firstOutputKeepLatency)}) {
        // Both rates for both variants, though only the compensated variant feeds a target below.
        b->ArgName("rate")->Arg(48000)->Arg(44100)->Iterations(1)->UseManualTime()->Unit(
            benchmark::kMillisecond);
    }
    for (auto* b : {benchmark::RegisterBenchmark("stream/throughput_file", throughputFile),
                    benchmark::RegisterBenchmark("stream/throughput_stream", throughputStream)}) {
        b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }

    MedianReporter reporter("Streaming through standard input and output");
    char note[200];
    std::snprintf(note, sizeof note,
                  "The long stream is %d minutes (SONOLOOM_BENCH_STREAM_MINUTES); the plug-in's "
                  "delay, as the tool measures it: %.2f ms.",
                  w.longMinutes, w.delayMs);
    reporter.addNote(note);
    const Measure shortRss = counterOf("stream/peak_rss/minutes:1", "peak_rss_mb");
    const Measure longRss = counterOf(longName, "peak_rss_mb");
    // The long and short peaks may differ by at most 2 MB either way; memory that grew with the
    // stream's length would exceed this.
    reporter.addTarget({"peak RSS of the long stream − 1 minute (MB)",
                        [=](const Figures& figures) -> std::optional<double> {
                            const auto a = longRss(figures);
                            const auto b = shortRss(figures);
                            if (!a || !b) return std::nullopt;
                            return std::fabs(*a - *b);
                        },
                        Target::Op::AtMost, 2.0});
    reporter.addTarget({"peak RSS of the long stream (MB)", longRss, Target::Op::Below, 32.0});
    for (const char* rate : {"48000", "44100"}) {
        reporter.addTarget(
            {std::string("first output at ") + rate + " Hz, less the plug-in's delay (ms)",
             counterOf(std::string("stream/first_output/rate:") + rate, "over_delay_ms"),
             Target::Op::Below, 60.0});
    }
    // File time over stream time: 0.97 lets the stream be about 3% slower than file to file.
    reporter.addTarget({"stream speed / file-to-file speed (file time / stream time, wall)",
                        timeRatio("stream/throughput_file", "stream/throughput_stream",
                                  sonoloom::bench::Clock::Wall),
                        Target::Op::AtLeast, 0.97});

    // Three repetitions, randomly interleaved, for every benchmark that does not set its own
    // count.
    const int status =
        runSuite(argc, argv, reporter,
                 {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"});
    // Removes the temporary directory along with every input and output in it.
    if (!w.directory.empty()) fs::remove_all(w.directory);
    return status;
}
