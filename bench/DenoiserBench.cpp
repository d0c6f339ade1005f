// Sonoloom::Denoise against the bare library: Denoiser::process on five minutes of 48 kHz mono
// from memory, against a loop of rnnoise_process_frame over the same samples. What the library
// adds (the plug-in's node and host, voice activity, the quality figures, the streaming) should
// cost almost nothing next to RNNoise itself. And -a auto on a recording heard whole (two passes,
// RNNoise once, the first pass kept in a temporary file past 16 MiB) against full strength.
#include "BenchReport.h"
#include "TestSignal.h"

#include <sonoloom/denoise/Denoiser.h>

#include <rnnoise.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

using sonoloom::bench::Clock;
using sonoloom::bench::MedianReporter;
using sonoloom::bench::Target;

constexpr double kSeconds = 300.0;
constexpr int kRate = 48000;
constexpr std::size_t kFrameSize = 480;

const std::vector<float>& fiveMinutes() {
    static const std::vector<float> samples = sonoloom::bench::toNormalisedFloats(
        sonoloom::bench::makeNoisySpeech(static_cast<std::size_t>(kSeconds * kRate), {}));
    return samples;
}

void setRealTime(benchmark::State& state) {
    state.counters["x_realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What the node does to each block, without the node: RNNoise takes 16-bit-scaled floats.
void bareRNNoise(benchmark::State& state) {
    const std::vector<float>& input = fiveMinutes();
    std::vector<float> frame(kFrameSize);
    std::vector<float> output(input.size());
    for (auto _ : state) {
        DenoiseState* denoiser = rnnoise_create(nullptr);
        for (std::size_t offset = 0; offset + kFrameSize <= input.size(); offset += kFrameSize) {
            for (std::size_t i = 0; i < kFrameSize; ++i) {
                frame[i] = input[offset + i] * 32768.0f;
            }
            benchmark::DoNotOptimize(rnnoise_process_frame(denoiser, frame.data(), frame.data()));
            for (std::size_t i = 0; i < kFrameSize; ++i) {
                output[offset + i] = frame[i] * (1.0f / 32768.0f);
            }
        }
        rnnoise_destroy(denoiser);
        benchmark::DoNotOptimize(output.data());
    }
    setRealTime(state);
}

// A stream in chunks of state.range(0) frames, as an audio callback or a reader gives them.
void denoiser(benchmark::State& state) {
    const std::vector<float>& input = fiveMinutes();
    const auto chunk = static_cast<std::size_t>(state.range(0));
    // Touched once before timing, as the bare loop's output is, so neither pays for first faults.
    std::vector<float> output(input.size() + kRate);
    sonoloom::denoise::Settings settings;
    for (auto _ : state) {
        sonoloom::denoise::Denoiser stream(settings);
        output.clear();
        for (std::size_t offset = 0; offset < input.size(); offset += chunk) {
            const std::size_t count = std::min(chunk, input.size() - offset);
            stream.process(input.data() + offset, count, output);
        }
        stream.finish(output);
        benchmark::DoNotOptimize(output.data());
    }
    setRealTime(state);
}

// -a auto on the whole recording, as the command line runs a regular file: read in 4800-frame
// chunks, the output all at finish(), taken in parts of as many.
void wholeRecordingAuto(benchmark::State& state) {
    const std::vector<float>& input = fiveMinutes();
    std::vector<float> output;
    output.reserve(4800);
    sonoloom::denoise::Settings settings;
    settings.autoAttenuationLimit = true;
    settings.wholeRecording = true;
    constexpr std::size_t kChunk = 4800;
    for (auto _ : state) {
        sonoloom::denoise::Denoiser stream(settings);
        for (std::size_t offset = 0; offset < input.size(); offset += kChunk) {
            const std::size_t count = std::min(kChunk, input.size() - offset);
            stream.process(input.data() + offset, count, output);
        }
        while (stream.finish(output, kChunk) > 0) {
            benchmark::DoNotOptimize(output.data());
            output.clear();
        }
    }
    setRealTime(state);
}

}  // namespace

int main(int argc, char** argv) {
    fiveMinutes();
    // Loads the plug-in and measures its delay once, outside the timed loops.
    sonoloom::denoise::Denoiser warmUp{sonoloom::denoise::Settings{}};
    benchmark::RegisterBenchmark("rnnoise/bare_loop", bareRNNoise)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("denoiser/process", denoiser)
        ->ArgName("chunk")
        ->Arg(480)
        ->Arg(4800)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("denoiser/whole_recording_auto", wholeRecordingAuto)
        ->Unit(benchmark::kMillisecond);

    MedianReporter reporter("Sonoloom::Denoise, 5 minutes of 48 kHz mono from memory");
    reporter.addTarget(
        {"Denoiser::process (480-frame chunks) speed / bare rnnoise_process_frame "
         "loop (CPU time)",
         sonoloom::bench::timeRatio("rnnoise/bare_loop", "denoiser/process/chunk:480", Clock::Cpu),
         Target::Op::AtLeast, 0.98});
    reporter.addTarget(
        {"Denoiser::process (4800-frame chunks) speed / bare loop (CPU time)",
         sonoloom::bench::timeRatio("rnnoise/bare_loop", "denoiser/process/chunk:4800", Clock::Cpu),
         Target::Op::AtLeast, 0.98});
    // Wall time: the temporary file's writing and reading count too.
    reporter.addTarget(
        {"-a auto heard whole (4800-frame chunks) time / full strength's (wall time)",
         sonoloom::bench::timeRatio("denoiser/whole_recording_auto", "denoiser/process/chunk:4800",
                                    Clock::Wall),
         Target::Op::AtMost, 1.15});
    return runSuite(argc, argv, reporter,
                    {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true"});
}
