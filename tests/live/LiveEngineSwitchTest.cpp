// What a desktop meets between control changes: idle instances, controls under automation, the
// first run() of a new engine, and a change of latency while bypassed.
#include "PluginInstance.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace sonoloom::live::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
// Where a new engine takes longest to make (libsoxr both ways): over 100 ms, many blocks.
constexpr double kResampledRate = 44100.0;

long contextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

std::vector<float> sine(double seconds, double frequency, float amplitude, std::size_t& phase) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (float& sample : samples) {
        sample = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency *
                                                         static_cast<double>(phase++) / kRate));
    }
    return samples;
}

// Runs blocks of noise until the latency port shows `latency` (an engine made for the values set
// has taken over), at most `seconds` of wall time; true when it did.
bool runUntilLatency(PluginInstance& plugin, float latency, double seconds,
                     std::size_t blockFrames = 441) {
    std::vector<float> block(blockFrames * plugin.channels());
    std::uint32_t state = 1;
    for (float& sample : block) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / 16777216.0f * 0.2f - 0.1f;
    }
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
        plugin.process(block, {blockFrames});
        if (plugin.latency() == latency) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The latency with the gate on at each look-back: they differ, so the port shows which engine
// runs.
float latencyWithLookback(float lookbackMs) {
    PluginInstance plugin(Standard::Lv2, 1, kResampledRate);
    plugin.set(Control::GateThreshold, 0.5f);
    plugin.set(Control::GateLookback, lookbackMs);
    plugin.deactivate();
    plugin.activate();
    return plugin.latency();
}

// Instances that are made and activated but not run (a desktop keeps them loaded all day) do not
// wake the process up: their threads sleep until a control changes. They used to poll every 5 ms:
// 64 instances, 12,000 wake-ups a second.
TEST(LiveEngineSwitchTest, IdleInstancesDoNotWakeUp) {
    std::vector<std::unique_ptr<PluginInstance>> plugins;
    for (int i = 0; i < 64; ++i) {
        plugins.push_back(
            std::make_unique<PluginInstance>(i % 2 ? Standard::Lv2 : Standard::Ladspa, 1, kRate));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = contextSwitches();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double perSecond = static_cast<double>(contextSwitches() - before) / seconds;
    std::printf("64 idle instances: %.1f context switches a second\n", perSecond);
    EXPECT_LE(perSecond, 50.0);
}

// A control moved at every 128-frame block, as a DAW's ramp does, still takes effect: engines
// land while it moves, and once it stops its last value lands within a few builds. Each new
// value used to cancel the build under way, so that none ever landed.
TEST(LiveEngineSwitchTest, ControlsUnderAutomationTakeEffect) {
    const float initialLatency = latencyWithLookback(50.0f);
    const float finalLatency = latencyWithLookback(200.0f);
    PluginInstance plugin(Standard::Lv2, 1, kResampledRate);
    plugin.set(Control::GateThreshold, 0.5f);
    plugin.deactivate();
    plugin.activate();
    ASSERT_EQ(plugin.latency(), initialLatency);
    const std::vector<float> block(128, 0.0f);
    int switches = 0;
    float last = plugin.latency();
    const auto start = Clock::now();
    // A ramp from 60 to 149 ms and over again: a new value at every block, each with its latency.
    for (int i = 0; Clock::now() - start < std::chrono::seconds(4); ++i) {
        plugin.set(Control::GateLookback, 60.0f + static_cast<float>(i % 90));
        plugin.process(block, {128});
        if (plugin.latency() != last) {
            ++switches;
            last = plugin.latency();
        }
        // About real time: 128 frames at 44.1 kHz are 2.9 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(2902));
    }
    plugin.set(Control::GateLookback, 200.0f);
    const auto stopped = Clock::now();
    EXPECT_TRUE(runUntilLatency(plugin, finalLatency, 30.0));
    std::printf(
        "automation: %d engine switches in 4 s; the last value landed %.0f ms after it "
        "stopped moving\n",
        switches, std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
    EXPECT_GE(switches, 1);
}

// A new engine's memory is touched before it reaches the audio thread: run() takes no page
// fault over control changes (it used to take a few on each new engine).
TEST(LiveEngineSwitchTest, RunTakesNoPageFaultAfterControlChanges) {
#ifdef SONOLOOM_TEST_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator and shadow memory fault pages of their own";
#endif
    const float shortLatency = latencyWithLookback(50.0f);
    const float longLatency = latencyWithLookback(150.0f);
    PluginInstance plugin(Standard::Lv2, 2, kResampledRate);
    plugin.set(Control::GateThreshold, 0.5f);
    plugin.deactivate();
    plugin.activate();
    // The first engine, made on this thread, has its pages touched by its first second of audio.
    ASSERT_TRUE(runUntilLatency(plugin, shortLatency, 1.0, 4096));
    runUntilLatency(plugin, -1.0f, 1.0, 4096);
    const long faultsBefore = plugin.faultsInRun();
    for (int change = 0; change < 6; ++change) {
        const bool toLong = change % 2 == 0;
        plugin.set(Control::GateLookback, toLong ? 150.0f : 50.0f);
        ASSERT_TRUE(runUntilLatency(plugin, toLong ? longLatency : shortLatency, 30.0, 4096));
        // The fade and the old engine's retirement.
        runUntilLatency(plugin, -1.0f, 0.05, 4096);
    }
    EXPECT_EQ(plugin.faultsInRun() - faultsBefore, 0);
}

// A host that promised whole 10 ms blocks (buf-size's nominalBlockLength) and then gives another
// length: the instance goes over to engines for any block length, and its latency port to theirs.
TEST(LiveEngineSwitchTest, BrokenBlockPromiseGoesOverToAnyBlockLength) {
    const float gathering = PluginInstance(Standard::Lv2, 1, kRate).latency();
    PluginInstance plugin(Standard::Lv2, 1, kRate, true, 480);
    const float promised = plugin.latency();
    EXPECT_LT(promised, gathering);
    plugin.process(std::vector<float>(4800, 0.0f), {480});
    EXPECT_EQ(plugin.latency(), promised);
    EXPECT_TRUE(runUntilLatency(plugin, gathering, 30.0, 100));
}

struct BypassCase {
    const char* name;
    Control control;
    float from;
    float to;
};

void PrintTo(const BypassCase& row, std::ostream* stream) {
    *stream << row.name;
}

class LiveBypassSwitchTest : public ::testing::TestWithParam<BypassCase> {};

// Bypassed ("enabled" off), a control that changes the latency moves the dry path from one delay
// to the other without a click: a sine comes out as smooth as it went in (its own second
// difference is 0.0016; the jump it used to take, 0.3 and more).
TEST_P(LiveBypassSwitchTest, LatencyChangeIsSmooth) {
    const BypassCase& row = GetParam();
    PluginInstance plugin(Standard::Lv2, 1, kRate);
    plugin.set(Control::Enabled, 0.0f);
    plugin.set(Control::GateThreshold, 0.5f);
    plugin.set(row.control, row.from);
    plugin.deactivate();
    plugin.activate();
    const float before = plugin.latency();
    std::size_t phase = 0;
    std::vector<float> output = plugin.process(sine(0.5, 437.0, 0.5f, phase), {480});
    plugin.set(row.control, row.to);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (plugin.latency() == before && Clock::now() < deadline) {
        const std::vector<float> more = plugin.process(sine(0.01, 437.0, 0.5f, phase), {480});
        output.insert(output.end(), more.begin(), more.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(plugin.latency(), before) << "the new engine never took over";
    const std::vector<float> more = plugin.process(sine(0.2, 437.0, 0.5f, phase), {480});
    output.insert(output.end(), more.begin(), more.end());
    // From where the sine has reached the output (its onset out of silence is not the point).
    double worst = 0.0;
    for (std::size_t i = static_cast<std::size_t>(before) + 480; i < output.size(); ++i) {
        worst = std::max(
            worst, std::fabs(static_cast<double>(output[i]) - 2.0 * output[i - 1] + output[i - 2]));
    }
    std::printf("%s: largest second difference %.4f\n", row.name, worst);
    EXPECT_LT(worst, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveBypassSwitchTest,
    ::testing::Values(BypassCase{"Lookback50To150", Control::GateLookback, 50.0f, 150.0f},
                      BypassCase{"GateOn", Control::GateThreshold, 0.0f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::live::test
