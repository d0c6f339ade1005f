// What --spectrogram costs on a 10-minute file: the streaming spectra of input and output, built
// from the job's 4800-frame pieces, and the painting of the picture.
#include "BenchReport.h"
#include "TestSignal.h"

#include "report/SpectrogramBuilder.h"
#include "report/SpectrogramPainter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace sonoloom::bench;
using sonoloom::tools::denoise::SpectrogramBuilder;
using sonoloom::tools::denoise::SpectrogramPainter;

constexpr std::size_t kTenMinutes = 600 * kSampleRate;
constexpr std::size_t kPieceFrames = 4800;  // FileJob's read size

const std::vector<float>& tenMinutes() {
    static const std::vector<float> samples =
        toNormalisedFloats(makeNoisySpeech(kTenMinutes, NoisySpeechOptions{}));
    return samples;
}

SpectrogramBuilder::Settings settings(bool announced) {
    SpectrogramBuilder::Settings result;
    result.sampleRate = kSampleRate;
    result.maxColumns = static_cast<std::size_t>(
        SpectrogramPainter(SpectrogramPainter::kDefaultWidth, SpectrogramPainter::kDefaultHeight)
            .getLayout()
            .plotWidth);
    if (announced) {
        result.expectedFrames = kTenMinutes;
    }
    return result;
}

// Input and output both, as a job streams them.
void buildBoth(SpectrogramBuilder& input, SpectrogramBuilder& output) {
    const std::vector<float>& samples = tenMinutes();
    std::vector<std::vector<float>> piece(1, std::vector<float>(kPieceFrames));
    for (std::size_t done = 0; done < samples.size(); done += kPieceFrames) {
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(done),
                  samples.begin() + static_cast<std::ptrdiff_t>(done + kPieceFrames),
                  piece[0].begin());
        input.push(piece, kPieceFrames);
        output.push(piece, kPieceFrames);
    }
    input.finish();
    output.finish();
}

void build(benchmark::State& state) {
    tenMinutes();
    for (auto _ : state) {
        SpectrogramBuilder input(settings(state.range(0) != 0));
        SpectrogramBuilder output(settings(state.range(0) != 0));
        buildBoth(input, output);
        benchmark::DoNotOptimize(input.getPower(0, 0));
    }
}

void paint(benchmark::State& state) {
    SpectrogramBuilder input(settings(true));
    SpectrogramBuilder output(settings(true));
    buildBoth(input, output);
    SpectrogramPainter::Picture picture;
    picture.title = "ten-minutes.wav";
    picture.input = &input;
    picture.output = &output;
    picture.voiceActivity.assign(60000, 0.5f);
    const SpectrogramPainter painter(SpectrogramPainter::kDefaultWidth,
                                     SpectrogramPainter::kDefaultHeight);
    for (auto _ : state) {
        const std::string png = painter.paint(picture);
        benchmark::DoNotOptimize(png.data());
        state.counters["png_kib"] = static_cast<double>(png.size()) / 1024.0;
    }
}

// The pictures of several workers' files, each worker painting its own at the same time as the
// others, as a run with -j does. Pictures per second, over all workers.
void paintInParallel(benchmark::State& state) {
    struct Shared {
        Shared() : input(settings(true)), output(settings(true)) { buildBoth(input, output); }
        SpectrogramBuilder input;
        SpectrogramBuilder output;
    };
    static const Shared shared;
    SpectrogramPainter::Picture picture;
    picture.title = "worker-" + std::to_string(state.thread_index()) + ".wav";
    picture.input = &shared.input;
    picture.output = &shared.output;
    picture.voiceActivity.assign(60000, 0.5f);
    const SpectrogramPainter painter(SpectrogramPainter::kDefaultWidth,
                                     SpectrogramPainter::kDefaultHeight);
    for (auto _ : state) {
        const std::string png = painter.paint(picture);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["pictures_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// CPU time: what the picture costs the process, whatever else the shared machine is running.
std::optional<double> cpuSecondsOf(const Figures& figures, const std::string& name) {
    const auto found = figures.find(name);
    if (found == figures.end()) {
        return std::nullopt;
    }
    return found->second.cpuNs * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("spectrogram/build_ten_minutes", build)
        ->ArgName("announced")
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("spectrogram/paint_1600x900", paint)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("spectrogram/paint_in_parallel", paintInParallel)
        ->Threads(1)
        ->Threads(2)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    MedianReporter reporter("--spectrogram, one 10-minute 48 kHz mono file (input and output)");
    // Denoising a 10-minute file takes about 7.5-8.5 s (72-80x real time, see the tool suite):
    // 0.3 s is under 4 % of it.
    reporter.addTarget({"spectra of input and output + painting, length announced (s, CPU)",
                        [](const Figures& figures) -> std::optional<double> {
                            const auto built =
                                cpuSecondsOf(figures, "spectrogram/build_ten_minutes/announced:1");
                            const auto painted =
                                cpuSecondsOf(figures, "spectrogram/paint_1600x900");
                            if (!built || !painted) {
                                return std::nullopt;
                            }
                            return *built + *painted;
                        },
                        Target::Op::AtMost, 0.3});
    // Two workers on two cores paint nearly twice as many pictures as one: only the font set-up
    // is done one picture at a time.
    reporter.addTarget({"pictures per second, two workers painting at once / one (1600x900)",
                        [](const Figures& figures) -> std::optional<double> {
                            const auto one =
                                counterOf("spectrogram/paint_in_parallel/real_time/threads:1",
                                          "pictures_per_s")(figures);
                            const auto two =
                                counterOf("spectrogram/paint_in_parallel/real_time/threads:2",
                                          "pictures_per_s")(figures);
                            if (!one || !two || *one <= 0.0) {
                                return std::nullopt;
                            }
                            return *two / *one;
                        },
                        Target::Op::AtLeast, 1.6});
    return runSuite(argc, argv, reporter, {"--benchmark_repetitions=5"});
}
