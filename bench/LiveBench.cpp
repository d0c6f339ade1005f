// The live plug-in's run() against the library's own process(), per block size, rate and channel
// count: the mean and the worst block as a share of the block's real-time length, and the cost per
// second of audio; and run() around control changes, when it feeds two engines. The plug-in is
// driven through LiveDenoiser, as both entry points drive it.
#include "LiveDenoiser.h"

#include <sonoloom/denoise/Denoiser.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr double kSeconds = 2.0;

std::vector<float> noise(std::size_t samples) {
    std::mt19937 random(5);
    std::normal_distribution<float> value(0.0f, 0.05f);
    std::vector<float> out(samples);
    for (float& sample : out) {
        sample = value(random);
    }
    return out;
}

void reportShare(benchmark::State& state, double seconds, double worst, std::size_t block,
                 double rate, std::size_t blocks) {
    const double blockSeconds = static_cast<double>(block) / rate;
    state.counters["mean_share"] = seconds / static_cast<double>(blocks) / blockSeconds;
    state.counters["worst_share"] = worst / blockSeconds;
    state.counters["cost_per_audio_s"] = seconds / (static_cast<double>(blocks) * blockSeconds);
}

// Runs `oneBlock` for kSeconds of audio per iteration, timing every block on its own.
template <typename OneBlock>
void timeBlocks(benchmark::State& state, std::size_t block, double rate, OneBlock oneBlock) {
    const auto blocks = static_cast<std::size_t>(kSeconds * rate) / block;
    double total = 0.0;
    double worst = 0.0;
    std::size_t count = 0;
    for (auto _ : state) {
        for (std::size_t b = 0; b < blocks; ++b) {
            const auto start = std::chrono::steady_clock::now();
            oneBlock();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            total += took.count();
            worst = std::max(worst, took.count());
        }
        count += blocks;
    }
    reportShare(state, total, worst, block, rate, count);
}

// args: block, rate, channels
void liveRun(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    const auto rate = static_cast<double>(state.range(1));
    const auto channels = static_cast<unsigned>(state.range(2));
    sonoloom::live::LiveDenoiser plugin(rate, channels);
    std::vector<std::vector<float>> in(channels, noise(block));
    std::vector<std::vector<float>> out(channels, std::vector<float>(block));
    for (unsigned c = 0; c < channels; ++c) {
        plugin.connectPort(c, in[c].data());
        plugin.connectPort(channels + c, out[c].data());
    }
    plugin.activate();
    timeBlocks(state, block, rate, [&] { plugin.run(block); });
    benchmark::DoNotOptimize(out[0].data());
}

// The blocks around a control change: from the change (gate look-back 50 <-> 150 ms, which
// changes the latency) until the new engine has taken over and faded in, when run() feeds both
// engines; each iteration one change. args: block, rate, channels
void liveRunAfterControlChange(benchmark::State& state) {
    using sonoloom::live::Control;
    using sonoloom::live::LiveDenoiser;
    using sonoloom::live::rangeOf;
    const auto block = static_cast<std::size_t>(state.range(0));
    const auto rate = static_cast<double>(state.range(1));
    const auto channels = static_cast<unsigned>(state.range(2));
    LiveDenoiser plugin(rate, channels);
    std::vector<std::vector<float>> in(channels, noise(block));
    std::vector<std::vector<float>> out(channels, std::vector<float>(block));
    for (unsigned c = 0; c < channels; ++c) {
        plugin.connectPort(c, in[c].data());
        plugin.connectPort(channels + c, out[c].data());
    }
    std::vector<float> controls(static_cast<std::size_t>(Control::Count));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls[i] = rangeOf(static_cast<Control>(i)).fallback;
        if (i + LiveDenoiser::firstControlPort(channels) <
            LiveDenoiser::voiceActivityPort(channels)) {
            plugin.connectPort(
                LiveDenoiser::firstControlPort(channels) + static_cast<std::uint32_t>(i),
                &controls[i]);
        }
    }
    float latency = 0.0f;
    plugin.connectPort(LiveDenoiser::latencyPort(channels), &latency);
    controls[static_cast<std::size_t>(Control::GateThreshold)] = 0.5f;
    plugin.activate();
    float& lookback = controls[static_cast<std::size_t>(Control::GateLookback)];
    const auto fadeFrames = static_cast<std::size_t>(rate / 50);  // the 10 ms fade and a margin
    double total = 0.0;
    double worst = 0.0;
    std::size_t count = 0;
    for (auto _ : state) {
        lookback = lookback == 50.0f ? 150.0f : 50.0f;
        const float before = latency;
        for (std::size_t after = 0; after < fadeFrames;) {
            const auto start = std::chrono::steady_clock::now();
            plugin.run(block);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            total += took.count();
            worst = std::max(worst, took.count());
            ++count;
            after += latency != before ? block : 0;
            // About real time, so that the builder makes the engine while blocks go on.
            std::this_thread::sleep_for(std::chrono::duration<double>(
                std::max(0.0, static_cast<double>(block) / rate - took.count())));
        }
    }
    reportShare(state, total, worst, block, rate, count);
    benchmark::DoNotOptimize(out[0].data());
}

void libraryProcess(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    const auto rate = static_cast<double>(state.range(1));
    const auto channels = static_cast<unsigned>(state.range(2));
    sonoloom::denoise::Settings settings;
    settings.sampleRate = rate;
    settings.channels = channels;
    settings.keepLatency = true;
    settings.maxChunkFrames = 4096;
    settings.lowLatencyResampling = true;  // as the plug-in
    sonoloom::denoise::Denoiser denoiser(settings);
    const std::vector<float> in = noise(block * channels);
    std::vector<float> out;
    out.reserve(denoiser.maxOutputFrames(block) * channels * 8 + 65536);
    timeBlocks(state, block, rate, [&] {
        denoiser.process(in.data(), block, out);
        out.clear();
    });
}

void arguments(benchmark::internal::Benchmark* bench) {
    for (const int channels : {1, 2}) {
        for (const int rate : {44100, 48000}) {
            for (const int block : {64, 128, 256, 1024}) {
                bench->Args({block, rate, channels});
            }
        }
    }
    bench->ArgNames({"block", "rate", "channels"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(liveRun)->Apply(arguments);
BENCHMARK(liveRunAfterControlChange)
    ->ArgsProduct({{128, 1024}, {44100, 48000}, {1, 2}})
    ->ArgNames({"block", "rate", "channels"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(libraryProcess)->Apply(arguments);

}  // namespace

BENCHMARK_MAIN();
