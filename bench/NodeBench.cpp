// Per-block cost of the noise filter node next to RNNoise alone, and what surrounds the block path:
// the host's sample conversions, node creation, and how many real-time streams a core carries.

#include "BenchReport.h"
#include "NoiseFilterNode.h"
#include "TestSignal.h"
#include "signal/DelayFinder.h"

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/AudioConversion.h>

#include <benchmark/benchmark.h>
#include <rnnoise.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef SONOLOOM_BENCH_COUNT_ALLOCATIONS
#include "support/AllocationCounter.h"
#endif

namespace {

using sonoloom::AudioBuffer;
using sonoloom::AudioBus;
using sonoloom::AudioBusFormat;
using sonoloom::AudioBusFormatList;
using sonoloom::AudioBusList;
using sonoloom::extensions::rnnoise::NoiseFilterNode;
using namespace sonoloom::bench;

// 10 s of input, cycled: long enough that RNNoise never sees the same history twice in a row.
constexpr std::size_t kSignalBlocks = 1000;

// The same noisy speech in two scalings, made from one PCM signal so that RNNoise alone and the
// node see identical audio: RNNoise takes samples on the 16-bit scale, the node takes them as the
// host does, normalised.
struct Signals {
    std::vector<float> wholeNumbers;  // for RNNoise alone
    std::vector<float> normalised;    // for the node, as the host hands it over
};

// Built on first call and kept for the process; main calls it before registering anything, so no
// benchmark's timing includes building kSignalBlocks blocks of speech.
Signals& signals() {
    static Signals s = [] {
        const auto pcm = makeNoisySpeech(kSignalBlocks * kBlockFrames, {});
        return Signals{toWholeNumberFloats(pcm), toNormalisedFloats(pcm)};
    }();
    return s;
}

// A one-channel view of block `block`, starting at sample block * kBlockFrames, over `samples`
// without copying; `block` must stay below the number of whole blocks in `samples`, which the
// callers keep by wrapping at kSignalBlocks.
AudioBuffer<float> blockOf(std::vector<float>& samples, std::size_t block) {
    return AudioBuffer<float>(1, kBlockFrames, kSampleRate, samples.data() + block * kBlockFrames);
}

// Heap allocations (malloc, calloc, realloc, operator new's included) between construction and
// report(); nothing in sanitizer builds, whose allocator the counter would fight.
class HeapAllocations {
public:
    // kAvgIterations divides the count by the iteration count, so the figure is per block in the
    // block benchmarks and per create/destroy in nodeCreateDestroy; allocations before the object
    // was constructed are not counted, which is why callers construct it just before their timed
    // loop.
    void report(benchmark::State& state, const char* name) const {
#ifdef SONOLOOM_BENCH_COUNT_ALLOCATIONS
        state.counters[name] = benchmark::Counter(static_cast<double>(counter.mallocCount()),
                                                  benchmark::Counter::kAvgIterations);
#else
        (void)state;
        (void)name;
#endif
    }

private:
#ifdef SONOLOOM_BENCH_COUNT_ALLOCATIONS
    sonoloom::test::AllocationCounter counter;
#endif
};

// Audio seconds processed per second: the speed as a multiple of real time.
void reportRealTimeFactor(benchmark::State& state, double blocksPerIteration = 1.0) {
    // kIsRate divides by the elapsed time, giving audio seconds per second: for example 1000
    // iterations of one 10 ms block in 0.05 s give 10 s / 0.05 s = 200.
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blocksPerIteration * kBlockSeconds,
        benchmark::Counter::kIsRate);
}

// One RNNoise state for all iterations, so its history runs on from block to block as in a stream,
// with the input cycled at kSignalBlocks.
void rnnoiseProcessFrame(benchmark::State& state) {
    std::vector<float>& input = signals().wholeNumbers;
    DenoiseState* denoiser = rnnoise_create(nullptr);
    float frame[kBlockFrames];
    std::size_t block = 0;
    const HeapAllocations allocations;
    for (auto _ : state) {
        // In place, like the node; the copy stands in for a fresh block arriving.
        std::memcpy(frame, input.data() + block * kBlockFrames, sizeof frame);
        benchmark::DoNotOptimize(rnnoise_process_frame(denoiser, frame, frame));
        // Makes the in-place result count as observed, so the frame processing cannot be dropped
        // as dead stores.
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    allocations.report(state, "heap_allocs_per_block");
    reportRealTimeFactor(state);
    rnnoise_destroy(denoiser);
}

// The node on its own buses; `enabled` false measures the copy path.
void nodeProcess(benchmark::State& state, bool enabled) {
    std::vector<float>& input = signals().normalised;
    // One node for all iterations, so it keeps stream state across blocks like
    // rnnoiseProcessFrame's state.
    NoiseFilterNode node;
    node.setIsEnabled(enabled);
    std::vector<float> outputSamples(kBlockFrames);
    AudioBuffer<float> inputBuffer = blockOf(input, 0);
    AudioBuffer<float> outputBuffer = blockOf(outputSamples, 0);
    // The buses are built from the buffers' addresses; assigning a new view to inputBuffer in the
    // loop then points the input bus at the next block without rebuilding it.
    AudioBus inputBus{&inputBuffer};
    AudioBus outputBus{&outputBuffer};
    std::size_t block = 0;
    const HeapAllocations allocations;
    for (auto _ : state) {
        inputBuffer = blockOf(input, block);
        benchmark::DoNotOptimize(node.process(inputBus, outputBus));
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    allocations.report(state, "heap_allocs_per_block");
    reportRealTimeFactor(state);
}

// What the host calls: the list-level process with its format guard, after format negotiation.
void nodeProcessList(benchmark::State& state) {
    std::vector<float>& input = signals().normalised;
    NoiseFilterNode node;
    // Input and output formats are the same: mono at kSampleRate in blocks of kBlockFrames; the
    // list-level process is only measured once the node has accepted them.
    AudioBusFormatList inputFormats{AudioBusFormat{kSampleRate, 1, kBlockFrames}};
    AudioBusFormatList outputFormats = inputFormats;
    if (!node.setBusFormats(inputFormats, outputFormats)) {
        state.SkipWithError("the node refused its own format");
        return;
    }
    std::vector<float> outputSamples(kBlockFrames);
    AudioBuffer<float> inputBuffer = blockOf(input, 0);
    AudioBuffer<float> outputBuffer = blockOf(outputSamples, 0);
    AudioBusList inputs{AudioBus{&inputBuffer}};
    AudioBusList outputs{AudioBus{&outputBuffer}};
    std::size_t block = 0;
    // Results are folded into one flag and checked once after the loop, keeping the check out of
    // the timed region.
    bool allProcessed = true;
    const HeapAllocations allocations;
    for (auto _ : state) {
        inputBuffer = blockOf(input, block);
        allProcessed &= node.process(inputs, outputs);
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
    allocations.report(state, "heap_allocs_per_block");
    if (!allProcessed) state.SkipWithError("the host's guard refused a block");
    reportRealTimeFactor(state);
}

// RNNoise alone, the node, and the node through the host's list-level process on the same block,
// one after another in rotating order, each timed on its own. Two separate benchmarks drift apart
// on a shared machine by more than the 2 % in question; side by side, block by block, all three see
// the same machine, and medians over the blocks drop the ones that were preempted.
void sideBySide(benchmark::State& state) {
    std::vector<float>& wholeNumbers = signals().wholeNumbers;
    std::vector<float>& normalised = signals().normalised;
    DenoiseState* denoiser = rnnoise_create(nullptr);
    float frame[kBlockFrames];

    // Two nodes, so the bus-level and the list-level paths each carry their own stream history;
    // only the listed one needs formats, since only it goes through the list-level process.
    NoiseFilterNode direct;
    NoiseFilterNode listed;
    AudioBusFormatList inputFormats{AudioBusFormat{kSampleRate, 1, kBlockFrames}};
    AudioBusFormatList outputFormats = inputFormats;
    listed.setBusFormats(inputFormats, outputFormats);
    std::vector<float> outputSamples(kBlockFrames);
    AudioBuffer<float> inputBuffer = blockOf(normalised, 0);
    AudioBuffer<float> outputBuffer = blockOf(outputSamples, 0);
    AudioBus inputBus{&inputBuffer};
    AudioBus outputBus{&outputBuffer};
    // Both lists refer to the same buffers as the buses, so all three ways read the block that
    // inputBuffer views on each iteration.
    AudioBusList inputs{inputBus};
    AudioBusList outputs{outputBus};

    // kWays counts the ways (three) and sizes the per-way timing vectors.
    enum { kRNNoise, kNode, kNodeList, kWays };
    std::vector<double> nanoseconds[kWays];
    // Reserved for all iterations so that push_back never allocates inside the loop; with the 1500
    // iterations registered in main that is 1500 times per way.
    for (auto& times : nanoseconds) times.reserve(static_cast<std::size_t>(state.max_iterations));
    bool allProcessed = true;
    std::size_t block = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        inputBuffer = blockOf(normalised, block);
        for (std::size_t k = 0; k < kWays; ++k) {
            // Rotating start: turn 0 runs RNNoise, node, list; turn 1 node, list, RNNoise; turn 2
            // list, RNNoise, node; so each way goes first, second and third equally often and no
            // way always gets the warmest cache.
            const std::size_t way = (turn + k) % kWays;
            const auto start = std::chrono::steady_clock::now();
            if (way == kRNNoise) {
                // The copy of a fresh block is inside RNNoise's timed share, as in
                // rnnoiseProcessFrame, while the node's input view was set before the clock
                // started.
                std::memcpy(frame, wholeNumbers.data() + block * kBlockFrames, sizeof frame);
                benchmark::DoNotOptimize(rnnoise_process_frame(denoiser, frame, frame));
            } else if (way == kNode) {
                allProcessed &= direct.process(inputBus, outputBus);
            } else {
                allProcessed &= listed.process(inputs, outputs);
            }
            benchmark::ClobberMemory();
            nanoseconds[way].push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        turn = (turn + 1) % kWays;
        block = (block + 1) % kSignalBlocks;
    }
    rnnoise_destroy(denoiser);
    if (!allProcessed) state.SkipWithError("a block was refused");

    // nth_element partly reorders the vector and puts the middle value in place in linear time;
    // for an even count it takes the upper middle, for 1500 values index 750.
    const auto median = [](std::vector<double>& values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    const double rnnoise = median(nanoseconds[kRNNoise]);
    const double node = median(nanoseconds[kNode]);
    const double nodeList = median(nanoseconds[kNodeList]);
    state.counters["rnnoise_ns"] = rnnoise;
    state.counters["node_ns"] = node;
    state.counters["node_list_ns"] = nodeList;
    // These ratios are what the side-by-side targets in main compare against 1.02.
    state.counters["node_over_rnnoise"] = node / rnnoise;
    state.counters["node_list_over_rnnoise"] = nodeList / rnnoise;
}

// Host conversion from normalised floats to shorts, one block per iteration, cycling through the
// signal like the block benchmarks.
void hostFloatToShort(benchmark::State& state) {
    std::vector<float>& input = signals().normalised;
    short shorts[kBlockFrames];
    AudioBuffer<short> shortBuffer(1, kBlockFrames, kSampleRate, shorts);
    std::size_t block = 0;
    for (auto _ : state) {
        sonoloom::floatToShortInt(blockOf(input, block), shortBuffer);
        benchmark::ClobberMemory();
        block = (block + 1) % kSignalBlocks;
    }
}

// The reverse conversion on one fixed block; the same shorts are converted every iteration.
void hostShortToFloat(benchmark::State& state) {
    const auto pcm = makeNoisySpeech(kBlockFrames, {});
    std::vector<short> shorts(pcm.begin(), pcm.end());
    std::vector<float> floats(kBlockFrames);
    AudioBuffer<short> shortBuffer(1, kBlockFrames, kSampleRate, shorts.data());
    AudioBuffer<float> floatBuffer = blockOf(floats, 0);
    for (auto _ : state) {
        sonoloom::shortIntToFloat(shortBuffer, floatBuffer);
        benchmark::ClobberMemory();
    }
}

// The node lives for one iteration only, so each iteration times one construction and one
// destruction, and the allocation count comes out per node.
void nodeCreateDestroy(benchmark::State& state) {
    const HeapAllocations allocations;
    for (auto _ : state) {
        auto node = std::make_unique<NoiseFilterNode>();
        benchmark::DoNotOptimize(node.get());
    }
    allocations.report(state, "heap_allocs");
}

void rnnoiseCreateDestroy(benchmark::State& state) {
    for (auto _ : state) {
        DenoiseState* denoiser = rnnoise_create(nullptr);
        benchmark::DoNotOptimize(denoiser);
        rnnoise_destroy(denoiser);
    }
}

// Times only the call to the static type information query; DoNotOptimize keeps its result from
// being discarded.
void nodeTypeInfo(benchmark::State& state) {
    for (auto _ : state) {
        auto info = NoiseFilterNode::getNodeTypeInfo();
        benchmark::DoNotOptimize(info);
    }
}

// N streams, each its own node, split evenly over the benchmark's threads. One iteration is one
// 10 ms block on every stream of the thread, through the host's list-level process.
void streams(benchmark::State& state) {
    // Each stream's node, buffers, buses and read position. The lists hold the buffers' addresses,
    // so each Stream is kept behind a unique_ptr: the vector can grow without moving a Stream out
    // from under its own lists.
    struct Stream {
        NoiseFilterNode node;
        std::vector<float> outputSamples = std::vector<float>(kBlockFrames);
        AudioBuffer<float> inputBuffer = AudioBuffer<float>(1, kBlockFrames, kSampleRate, nullptr);
        AudioBuffer<float> outputBuffer = AudioBuffer<float>(1, kBlockFrames, kSampleRate, nullptr);
        AudioBusList inputs{AudioBus{&inputBuffer}};
        AudioBusList outputs{AudioBus{&outputBuffer}};
        std::size_t block = 0;
    };

    std::vector<float>& input = signals().normalised;
    const auto total = static_cast<std::size_t>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.threads());
    // Integer division: 32 streams on 2 threads give 16 each and 2 on 2 give 1 each; a remainder
    // would be dropped.
    const std::size_t perThread = total / threads;
    std::vector<std::unique_ptr<Stream>> mine;
    for (std::size_t i = 0; i < perThread; ++i) {
        auto stream = std::make_unique<Stream>();
        AudioBusFormatList inputFormats{AudioBusFormat{kSampleRate, 1, kBlockFrames}};
        AudioBusFormatList outputFormats = inputFormats;
        stream->node.setBusFormats(inputFormats, outputFormats);
        // The output buffer gets its samples after construction; the input buffer is given a block
        // view each iteration.
        stream->outputBuffer = blockOf(stream->outputSamples, 0);
        // Streams start at different places so that none mirrors another.
        stream->block =
            (static_cast<std::size_t>(state.thread_index()) * perThread + i) * 97 % kSignalBlocks;
        mine.push_back(std::move(stream));
    }

    bool allProcessed = true;
    // One iteration is one block on every stream of this thread, so per-thread audio per iteration
    // is perThread * kBlockSeconds.
    for (auto _ : state) {
        for (auto& stream : mine) {
            stream->inputBuffer = blockOf(input, stream->block);
            allProcessed &= stream->node.process(stream->inputs, stream->outputs);
            stream->block = (stream->block + 1) % kSignalBlocks;
        }
        benchmark::ClobberMemory();
    }
    if (!allProcessed) state.SkipWithError("the host's guard refused a block");

    // Real-time streams that one thread (one core) sustains at this rate, and in all.
    const double audioSeconds =
        static_cast<double>(state.iterations()) * static_cast<double>(perThread) * kBlockSeconds;
    // The per-thread audio seconds are summed over threads, then divided by the thread count and
    // by wall time (UseRealTime): for example 16 streams for 1000 iterations in 10 s give 160 s /
    // 10 s = 16 streams per core.
    state.counters["streams_per_core"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kAvgThreadsRate);
    // The same sum divided by wall time only: the real-time streams all threads carry together.
    state.counters["streams_total"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

// RNNoise's delay from input to output, found by signal::DelayFinder (as sonoloom-denoise finds
// it) on a pre-emphasised clean speech probe. `viaNode` runs the same through the node, to show
// that the node adds no delay of its own.
constexpr std::size_t kMaxLatency = 4 * kBlockFrames;

std::optional<std::size_t> measureLatency(bool viaNode) {
    // 300 blocks of clean speech with its own seed, long enough for a clear correlation peak.
    constexpr std::size_t blocks = 300;  // 3 s
    NoisySpeechOptions clean;
    clean.seed = 11;
    clean.withNoise = false;
    const auto pcm = makeNoisySpeech(blocks * kBlockFrames, clean);
    // Second difference: RNNoise high-passes its input, and the phase of that filter would pull
    // the correlation peak of a bass-heavy probe a sample early.
    std::vector<std::int16_t> emphasised(pcm.size(), 0);
    // (x[i] - 2 x[i-1] + x[i-2]) / 2, clamped to 16 bits; for 1000 after 1500 after 1000 that is
    // (1000 - 3000 + 1000) / 2 = -500. The first two samples stay zero.
    for (std::size_t i = 2; i < pcm.size(); ++i) {
        const int value = (pcm[i] - 2 * pcm[i - 1] + pcm[i - 2]) / 2;
        emphasised[i] = static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
    }
    // Each path gets the scaling it expects, so input and output are compared on the same scale
    // within each path.
    std::vector<float> input =
        viaNode ? toNormalisedFloats(emphasised) : toWholeNumberFloats(emphasised);
    std::vector<float> output(input.size());
    if (viaNode) {
        // One node for the whole probe, so its state runs across blocks; only the buffer views and
        // buses are made anew per block.
        NoiseFilterNode node;
        for (std::size_t b = 0; b < blocks; ++b) {
            AudioBuffer<float> in = blockOf(input, b);
            AudioBuffer<float> out = blockOf(output, b);
            AudioBus inputBus{&in};
            AudioBus outputBus{&out};
            node.process(inputBus, outputBus);
        }
    } else {
        DenoiseState* denoiser = rnnoise_create(nullptr);
        for (std::size_t b = 0; b < blocks; ++b) {
            // Unlike the benchmarks, RNNoise writes into a separate output here, so the input
            // stays intact for the correlation.
            rnnoise_process_frame(denoiser, output.data() + b * kBlockFrames,
                                  input.data() + b * kBlockFrames);
        }
        rnnoise_destroy(denoiser);
    }
    // The search spans 0 to kMaxLatency (four blocks) of delay; an empty result is reported by
    // latencyLine as not measurable.
    return sonoloom::signal::DelayFinder::find(input, output, kMaxLatency);
}

std::string latencyLine(const char* what, const std::optional<std::size_t>& latency) {
    char text[200];
    if (!latency) {
        std::snprintf(text, sizeof text,
                      "Latency, %s: not measurable (no clear cross-correlation peak over 0-%zu "
                      "samples)",
                      what, kMaxLatency);
        return text;
    }
    std::snprintf(text, sizeof text,
                  "Latency, %s: %zu samples = %.2f ms at 48 kHz (peak of the input/output "
                  "cross-correlation over 0-%zu samples, signal::DelayFinder)",
                  what, *latency, static_cast<double>(*latency) * 1000.0 / kSampleRate,
                  kMaxLatency);
    return text;
}

// Three significant digits: 0.01234 prints as "1.23 %".
std::string percent(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %%", 100.0 * fraction);
    return text;
}

// Each line appears only when the figures it reads are present, so a run filtered to some
// benchmarks still reports the rest.
std::vector<std::string> derivedFigures(const Figures& figures) {
    std::vector<std::string> lines;
    const auto node = figures.find("node/process");
    const auto raw = figures.find("rnnoise/process_frame");
    if (node != figures.end()) {
        const double perBlock = node->second.cpuNs;
        // The budget is one block's length in nanoseconds; for 100 µs of CPU per 10 ms block that
        // is 1 % of a core and a factor of 100×, truncated to a whole number.
        const double budget = kBlockSeconds * 1e9;
        lines.push_back("One stream (node enabled, CPU time per 10 ms block " + formatNs(perBlock) +
                        ") takes " + percent(perBlock / budget) +
                        " of one core; real-time factor " +
                        std::to_string(static_cast<int>(budget / perBlock)) +
                        "× (audio time / processing time)");
    }
    const auto side = figures.find("side_by_side");
    if (side != figures.end()) {
        const auto& c = side->second.counters;
        lines.push_back("Side by side, per-block medians: RNNoise alone " +
                        formatNs(c.at("rnnoise_ns")) + ", node " + formatNs(c.at("node_ns")) +
                        ", node via list-level process " + formatNs(c.at("node_list_ns")) +
                        "; the node's own work is the difference, " +
                        formatNs(c.at("node_ns") - c.at("rnnoise_ns")) + " per block");
    }
    // Separate benchmarks drift apart on a shared machine, so this ratio is shown beside the
    // side-by-side one rather than used as a target.
    if (node != figures.end() && raw != figures.end()) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "For comparison, the separate benchmarks' CPU medians give node / RNNoise "
                      "alone = %.4f",
                      node->second.cpuNs / raw->second.cpuNs);
        lines.push_back(text);
    }
    for (const char* n : {"2", "8", "32"}) {
        for (const char* threads : {"1", "2"}) {
            const std::string key = std::string("streams/n:") + n + "/threads:" + threads;
            const auto figure = figures.find(key);
            // Only the stream counts and thread counts that ran produce lines.
            if (figure == figures.end()) continue;
            const auto& c = figure->second.counters;
            char text[200];
            std::snprintf(text, sizeof text,
                          "%s streams on %s thread(s): %.0f real-time streams per core, %.0f in "
                          "all (wall clock)",
                          n, threads, c.at("streams_per_core"), c.at("streams_total"));
            lines.push_back(text);
        }
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    // Built once here so that the first benchmark does not time building the signal.
    signals();  // built before any timing

    benchmark::RegisterBenchmark("rnnoise/process_frame", rnnoiseProcessFrame);
    benchmark::RegisterBenchmark("node/process", nodeProcess, true);
    benchmark::RegisterBenchmark("node/process_list", nodeProcessList);
    benchmark::RegisterBenchmark("node/disabled", nodeProcess, false);
    // About 0.6 s per repetition.
    benchmark::RegisterBenchmark("side_by_side", sideBySide)->Iterations(1500);
    benchmark::RegisterBenchmark("host/float_to_short", hostFloatToShort);
    benchmark::RegisterBenchmark("host/short_to_float", hostShortToFloat);
    benchmark::RegisterBenchmark("node/create_destroy", nodeCreateDestroy);
    benchmark::RegisterBenchmark("rnnoise/create_destroy", rnnoiseCreateDestroy);
    benchmark::RegisterBenchmark("node/type_info", nodeTypeInfo);
    // Three stream counts times two thread counts make six instances; UseRealTime makes their
    // rates per wall-clock second.
    benchmark::RegisterBenchmark("streams", streams)
        ->ArgName("n")
        ->Arg(2)
        ->Arg(8)
        ->Arg(32)
        ->Threads(1)
        ->Threads(2)
        ->UseRealTime();

    MedianReporter reporter("Node, host and RNNoise, per block");
    // The node's per-block median may be at most 2 % above RNNoise's, measured side by side.
    reporter.addTarget({"node enabled / RNNoise alone (side by side, per-block medians)",
                        counterOf("side_by_side", "node_over_rnnoise"), Target::Op::AtMost, 1.02});
    reporter.addTarget({"node via the host's list-level process / RNNoise alone (side by side)",
                        counterOf("side_by_side", "node_list_over_rnnoise"), Target::Op::AtMost,
                        1.02});
    // The disabled node's copy path must cost under 1 % of the enabled node.
    reporter.addTarget({"node disabled / node enabled (separate benchmarks, CPU medians)",
                        timeRatio("node/disabled", "node/process", Clock::Cpu), Target::Op::Below,
                        0.01});
    reporter.addDerived(derivedFigures);
    // Both latencies are measured once at start-up, before the benchmarks run, and go into the
    // report as notes.
    reporter.addNote(latencyLine("RNNoise alone", measureLatency(false)));
    reporter.addNote(latencyLine("through the node", measureLatency(true)));

    // Nine repetitions with interleaving by default; the command line may override either.
    return runSuite(argc, argv, reporter,
                    {"--benchmark_repetitions=9", "--benchmark_min_time=0.1",
                     "--benchmark_enable_random_interleaving=true"});
}
