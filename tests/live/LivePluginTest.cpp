#include "DenoiserSignals.h"
#include "PluginInstance.h"

#include <sonoloom/denoise/Denoiser.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace sonoloom::live::test {
namespace {

using denoise::test::noisySpeech;

const char* nameOf(Standard standard) {
    return standard == Standard::Lv2 ? "Lv2" : "Ladspa";
}

std::vector<float> channelOf(const std::vector<float>& interleaved, unsigned channels,
                             unsigned channel) {
    std::vector<float> one(interleaved.size() / channels);
    for (std::size_t i = 0; i < one.size(); ++i) {
        one[i] = interleaved[i * channels + channel];
    }
    return one;
}

// Whether output[t + delay] equals expected[t], bit for bit, wherever both exist.
::testing::AssertionResult sameLate(const std::vector<float>& expected,
                                    const std::vector<float>& output, std::size_t delay,
                                    unsigned channels) {
    const std::size_t shift = delay * channels;
    if (output.size() <= shift) {
        return ::testing::AssertionFailure() << "output shorter than its latency";
    }
    for (std::size_t i = 0; i + shift < output.size() && i < expected.size(); ++i) {
        if (std::memcmp(&expected[i], &output[i + shift], sizeof(float)) != 0) {
            return ::testing::AssertionFailure() << "sample " << i << ": expected " << expected[i]
                                                 << ", got " << output[i + shift];
        }
    }
    return ::testing::AssertionSuccess();
}

// The library's raw stream, as `sonoloom-denoise --keep-latency` gives it, in one go; `latency` is
// how late it is (the plug-in holds its output back by a measured amount on top).
std::vector<float> libraryOutput(const denoise::Settings& base, const std::vector<float>& input,
                                 std::size_t& latency) {
    denoise::Settings settings = base;
    settings.keepLatency = true;
    denoise::Denoiser denoiser(settings);
    std::vector<float> output;
    denoiser.process(input.data(), input.size() / settings.channels, output);
    denoiser.finish(output);
    latency = denoiser.latencyFrames();
    return output;
}

struct LatencyCase {
    Standard standard;
    double rate;
    unsigned channels;
    std::vector<std::size_t> blocks;
    std::size_t nominalBlock = 0;  // LV2's buf-size option, offered when not 0
    bool gathers = true;           // false: blocks as promised, nothing held back for gathering
};

void PrintTo(const LatencyCase& row, std::ostream* stream) {
    *stream << nameOf(row.standard) << row.rate << " nominal " << row.nominalBlock;
}

class LiveLatencyTest : public ::testing::TestWithParam<LatencyCase> {};

struct Lag {
    std::size_t frames;
    double errorDb;  // of the difference at that lag, against the signal
};

// The lag in [from, to] at which `output` is nearest `aligned` over its second half.
Lag bestLag(const std::vector<float>& aligned, const std::vector<float>& output, std::size_t from,
            std::size_t to) {
    const std::size_t start = aligned.size() / 2;
    Lag best{from, 0.0};
    double bestError = -1.0;
    double signal = 0.0;
    for (std::size_t t = start; t < aligned.size(); ++t) {
        signal += static_cast<double>(aligned[t]) * aligned[t];
    }
    for (std::size_t lag = from; lag <= to; ++lag) {
        double error = 0.0;
        for (std::size_t t = start; t + lag < output.size(); ++t) {
            const double d = static_cast<double>(output[t + lag]) - aligned[t];
            error += d * d;
        }
        if (bestError < 0.0 || error < bestError) {
            bestError = error;
            best.frames = lag;
        }
    }
    best.errorDb = 10.0 * std::log10(std::max(bestError, 1e-30) / signal);
    return best;
}

// The latency it reports is the delay of its output, found from the audio: the lag at which the
// output is nearest the library's aligned output (which lines up with the input sample for
// sample), at every kind of rate and block size, varying ones too.
TEST_P(LiveLatencyTest, ReportedLatencyIsTheDelayOfTheOutput) {
    const LatencyCase& row = GetParam();
    const std::vector<float> input = noisySpeech(2.0, static_cast<int>(row.rate), row.channels, 3);
    PluginInstance plugin(row.standard, row.channels, row.rate, true, row.nominalBlock);
    const std::vector<float> output = plugin.process(input, row.blocks);
    const auto reported = static_cast<std::size_t>(plugin.latency());
    EXPECT_EQ(static_cast<float>(reported), plugin.latency());
    denoise::Settings settings;
    settings.sampleRate = row.rate;
    settings.channels = row.channels;
    settings.maxChunkFrames = 4096;        // libsoxr rounds as in the plug-in
    settings.lowLatencyResampling = true;  // and resamples as it does; aligned all the same
    denoise::Denoiser library(settings);
    std::vector<float> aligned;
    library.process(input.data(), input.size() / row.channels, aligned);
    library.finish(aligned);
    // Searched a few milliseconds either side; found only where the output is the library's
    // audio, down to libsoxr's rounding where the two resample the delay differently.
    const std::size_t around = static_cast<std::size_t>(row.rate / 200);
    const Lag found =
        bestLag(channelOf(aligned, row.channels, 0), channelOf(output, row.channels, 0),
                reported - around, reported + around);
    EXPECT_EQ(found.frames, reported) << row.rate << " Hz";
    EXPECT_LT(found.errorDb, -40.0) << row.rate << " Hz";
    if (!row.gathers) {
        // RNNoise's own delay and nothing more (at 48 kHz, 960 frames: 20 ms).
        EXPECT_EQ(reported, library.latencyFrames());
    }
    std::printf("%s %g Hz: latency %zu frames (%.1f ms)\n", nameOf(row.standard), row.rate,
                reported, 1000.0 * static_cast<double>(reported) / row.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LiveLatencyTest,
    ::testing::Values(LatencyCase{Standard::Lv2, 48000, 1, {1, 7, 480, 4096, 5000}},
                      LatencyCase{Standard::Lv2, 44100, 2, {64, 333, 1}},
                      LatencyCase{Standard::Ladspa, 16000, 1, {128}},
                      LatencyCase{Standard::Ladspa, 22050, 2, {1024, 17}},
                      LatencyCase{Standard::Lv2, 32000, 1, {256, 1000}},
                      LatencyCase{Standard::Lv2, 88200, 1, {4096}},
                      LatencyCase{Standard::Ladspa, 96000, 1, {512, 9000}},
                      LatencyCase{Standard::Lv2, 192000, 1, {2048}},
                      LatencyCase{Standard::Lv2, 8000, 1, {80}},
                      LatencyCase{Standard::Ladspa, 44101, 1, {441}},
                      // The host promises multiples of 480 frames and keeps its word, in blocks
                      // larger than the plug-in's largest piece too.
                      LatencyCase{Standard::Lv2, 48000, 1, {480, 960, 1440}, 480, false},
                      LatencyCase{Standard::Lv2, 48000, 2, {4800}, 4800, false},
                      // A nominal length that is not whole 10 ms blocks promises nothing.
                      LatencyCase{Standard::Lv2, 48000, 1, {1024}, 1024, true}),
    [](const auto& info) {
        return std::string(nameOf(info.param.standard)) +
               std::to_string(static_cast<int>(info.param.rate)) +
               (info.param.nominalBlock != 0 ? "Nominal" + std::to_string(info.param.nominalBlock) +
                                                   "x" + std::to_string(info.param.channels) +
                                                   (info.param.gathers ? "Gathering" : "")
                                             : std::string());
    });

// At 44.1 kHz and its double the latency stays near 48 kHz's: at most 5 ms more (libsoxr's
// low-latency resampling; at high quality 44.1 kHz was 75.8 ms against 30), mono and stereo, LV2
// and LADSPA.
TEST(LivePluginTest, LatencyAt44100IsWithin5MsOf48000s) {
    const double at48000 = PluginInstance(Standard::Lv2, 1, 48000).latency() / 48000.0;
    struct Row {
        Standard standard;
        double rate;
        unsigned channels;
    };
    for (const Row& row : {Row{Standard::Lv2, 44100, 1}, Row{Standard::Ladspa, 44100, 2},
                           Row{Standard::Lv2, 88200, 1}}) {
        const double seconds =
            PluginInstance(row.standard, row.channels, row.rate).latency() / row.rate;
        EXPECT_LE(seconds, at48000 + 0.005)
            << nameOf(row.standard) << " " << row.rate << " Hz x" << row.channels;
    }
}

struct MatchCase {
    const char* name;
    void (*configure)(PluginInstance&, denoise::Settings&);
};

const MatchCase kMatchCases[] = {
    {"Plain", [](PluginInstance&, denoise::Settings&) {}},
    {"Limit12",
     [](PluginInstance& plugin, denoise::Settings& settings) {
         plugin.set(Control::AttenuationLimit, 12.0f);
         settings.attenuationLimitDb = 12.0;
     }},
    {"Auto",
     [](PluginInstance& plugin, denoise::Settings& settings) {
         plugin.set(Control::AutoLimit, 1.0f);
         settings.autoAttenuationLimit = true;
     }},
    {"Gate",
     [](PluginInstance& plugin, denoise::Settings& settings) {
         plugin.set(Control::GateThreshold, 0.6f);
         plugin.set(Control::GateHold, 300.0f);
         plugin.set(Control::GateLookback, 80.0f);
         settings.gateThreshold = 0.6f;
         settings.gateHoldMs = 300.0f;
         settings.gateLookbackMs = 80.0f;
     }},
};

// Shifted by what it holds back on top of the library's delay, the output is the library's
// raw stream (that delay is checked from the audio above), sample for sample, for each setting, at
// 48 and 44.1 kHz and for every block size a host uses.
TEST(LivePluginTest, OutputIsTheLibrarysLateByTheLatency) {
    for (const double rate : {48000.0, 44100.0}) {
        const std::vector<float> input = noisySpeech(2.5, static_cast<int>(rate), 1, 8);
        for (const MatchCase& row : kMatchCases) {
            denoise::Settings settings;
            settings.sampleRate = rate;
            settings.maxChunkFrames = 4096;
            settings.lowLatencyResampling = true;
            std::vector<float> expected;
            std::size_t libraryLatency = 0;
            for (const std::size_t block : {1, 64, 128, 480, 1024, 4096}) {
                for (const Standard standard : {Standard::Lv2, Standard::Ladspa}) {
                    if (standard == Standard::Ladspa && block != 480) {
                        continue;  // the same code behind another entry point
                    }
                    PluginInstance plugin(standard, 1, rate);
                    row.configure(plugin, settings);
                    // A control set before activate takes effect at once.
                    plugin.deactivate();
                    plugin.activate();
                    if (expected.empty()) {
                        expected = libraryOutput(settings, input, libraryLatency);
                    }
                    const std::vector<float> output = plugin.process(input, {block});
                    const auto latency = static_cast<std::size_t>(plugin.latency());
                    ASSERT_GE(latency, libraryLatency);
                    EXPECT_TRUE(sameLate(expected, output, latency - libraryLatency, 1))
                        << row.name << " " << rate << " Hz, blocks of " << block << ", "
                        << nameOf(standard);
                }
            }
        }
    }
}

TEST(LivePluginTest, StereoInPlaceEqualsSeparateBuffersAndTheLibrary) {
    const std::vector<float> input = noisySpeech(1.5, 44100, 2, 6);
    PluginInstance separate(Standard::Lv2, 2, 44100);
    PluginInstance inPlace(Standard::Lv2, 2, 44100);
    const std::vector<float> expected = separate.process(input, {256});
    EXPECT_EQ(inPlace.process(input, {256}, true), expected);
    denoise::Settings settings;
    settings.sampleRate = 44100;
    settings.channels = 2;
    settings.maxChunkFrames = 4096;
    settings.lowLatencyResampling = true;
    std::size_t libraryLatency = 0;
    const std::vector<float> library = libraryOutput(settings, input, libraryLatency);
    EXPECT_TRUE(sameLate(library, expected,
                         static_cast<std::size_t>(separate.latency()) - libraryLatency, 2));
}

struct ClampCase {
    const char* name;
    Control control;
    float wild;
    float clamped;
};

const ClampCase kClampCases[] = {
    {"LimitNaNIsTheDefault", Control::AttenuationLimit, std::nanf(""), 100.0f},
    {"LimitBelowRange", Control::AttenuationLimit, -40.0f, 0.0f},
    {"GateAboveOne", Control::GateThreshold, 7.0f, 1.0f},
    {"GateMinusInfinity", Control::GateThreshold, -std::numeric_limits<float>::infinity(), 0.0f},
    {"AutoTwoIsOn", Control::AutoLimit, 2.0f, 1.0f},
    {"LookbackHuge", Control::GateLookback, 1e30f, 200.0f},
};

// A value out of a port's range, NaN included, acts as the nearest in range (NaN: the default):
// the output is the same bit for bit. The gate is on so that hold and look-back count.
TEST(LivePluginTest, ControlsOutOfRangeAreClamped) {
    const std::vector<float> input = noisySpeech(1.0, 48000, 1, 2);
    for (const ClampCase& row : kClampCases) {
        PluginInstance wild(Standard::Lv2, 1, 48000);
        PluginInstance clamped(Standard::Lv2, 1, 48000);
        for (PluginInstance* plugin : {&wild, &clamped}) {
            plugin->set(Control::GateThreshold, 0.5f);
        }
        wild.set(row.control, row.wild);
        clamped.set(row.control, row.clamped);
        for (PluginInstance* plugin : {&wild, &clamped}) {
            plugin->deactivate();
            plugin->activate();
        }
        EXPECT_EQ(wild.process(input, {480}), clamped.process(input, {480})) << row.name;
        EXPECT_EQ(wild.latency(), clamped.latency()) << row.name;
    }
}

// Off (lv2:enabled 0), the input comes back as it went in, as late as the denoised output would.
TEST(LivePluginTest, BypassedTheInputComesBackLateByTheLatency) {
    const std::vector<float> input = noisySpeech(1.0, 44100, 2, 2);
    PluginInstance plugin(Standard::Lv2, 2, 44100);
    plugin.set(Control::Enabled, 0.0f);
    plugin.deactivate();
    plugin.activate();
    const std::vector<float> output = plugin.process(input, {300});
    EXPECT_TRUE(sameLate(input, output, static_cast<std::size_t>(plugin.latency()), 2));
    EXPECT_EQ(plugin.voiceActivity(), 0.0f);
}

TEST(LivePluginTest, ActivateAfterDeactivateStartsCleanAndInstancesAreIndependent) {
    const std::vector<float> first = noisySpeech(1.0, 48000, 1, 4);
    const std::vector<float> second = noisySpeech(1.0, 48000, 1, 5);
    PluginInstance fresh(Standard::Ladspa, 1, 48000);
    const std::vector<float> expected = fresh.process(second, {256});
    PluginInstance reused(Standard::Ladspa, 1, 48000);
    PluginInstance neighbour(Standard::Ladspa, 1, 48000);
    reused.process(first, {256});
    reused.deactivate();
    reused.activate();
    // A neighbour running in between, on other audio, changes nothing.
    std::vector<float> output;
    for (std::size_t offset = 0; offset < second.size(); offset += 4800) {
        const std::vector<float> piece(second.begin() + static_cast<std::ptrdiff_t>(offset),
                                       second.begin() + static_cast<std::ptrdiff_t>(offset + 4800));
        const std::vector<float> got = reused.process(piece, {256});
        output.insert(output.end(), got.begin(), got.end());
        neighbour.process(first, {100});
    }
    EXPECT_EQ(output, expected);
    EXPECT_GT(reused.voiceActivity(), -1.0f);
}

// Changed while running, a control takes effect after the new Denoiser is made off the audio
// thread: a limit of 0 dB then gives the input back, as late as before.
TEST(LivePluginTest, ControlChangedWhileRunningChangesTheOutput) {
    const std::vector<float> input = noisySpeech(0.5, 48000, 1, 7);
    PluginInstance plugin(Standard::Lv2, 1, 48000);
    const std::size_t latency = static_cast<std::size_t>(plugin.latency());
    const std::vector<float> denoised = plugin.process(input, {480});
    plugin.set(Control::AttenuationLimit, 0.0f);
    std::vector<float> output;
    for (int tries = 0; tries < 100; ++tries) {
        output = plugin.process(input, {480});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(output, denoised);
    EXPECT_EQ(static_cast<std::size_t>(plugin.latency()), latency);
    // The 0 dB limit gives the input back, late by the latency; the plug-in was fed the input
    // over and over, so the audio late by `latency` is the input shifted around.
    const std::size_t frames = input.size();
    double worst = 0.0;
    for (std::size_t i = latency; i < frames; ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(output[i] - input[i - latency])));
    }
    EXPECT_LT(worst, 1e-4);
}

struct FailureCase {
    Standard standard;
    double rate;
};

// A rate the library cannot serve fails in instantiate, with the reason on the host's log.
TEST(LivePluginTest, RateThatCannotBeServedFailsInInstantiate) {
    for (const Standard standard : {Standard::Lv2, Standard::Ladspa}) {
        for (const double rate : {0.0, 500.0, 44100.5, 1e7}) {
            if (standard == Standard::Ladspa && rate != std::floor(rate)) {
                continue;  // LADSPA's rate is a whole number
            }
            std::string log;
            EXPECT_FALSE(PluginInstance::instantiates(standard, 1, rate, log)) << rate;
            if (standard == Standard::Lv2) {
                EXPECT_NE(log.find("sample rate"), std::string::npos) << log;
            }
        }
    }
}

// The RNNoise plug-in the library loads cannot be loaded: instantiate fails, never run().
TEST(LivePluginTest, LibraryThatCannotLoadItsPluginFailsInInstantiate) {
    const std::string folder = ::testing::TempDir() + "/live-broken-plugin";
    std::system(
        ("mkdir -p '" + folder + "' && echo broken > '" + folder + "/libSonoloomRNNoise.so'")
            .c_str());
    const char* before = std::getenv("SONOLOOM_PLUGIN_PATH");
    const std::string saved = before != nullptr ? before : "";
    setenv("SONOLOOM_PLUGIN_PATH", folder.c_str(), 1);
    std::string log;
    const bool made = PluginInstance::instantiates(Standard::Lv2, 1, 44100, log);
    if (before != nullptr) {
        setenv("SONOLOOM_PLUGIN_PATH", saved.c_str(), 1);
    } else {
        unsetenv("SONOLOOM_PLUGIN_PATH");
    }
    EXPECT_FALSE(made);
    EXPECT_NE(log.find("libSonoloomRNNoise.so"), std::string::npos) << log;
}

struct LookbackCase {
    float lookbackMs;
    std::size_t addedFrames;  // at 48 kHz
};

// The gate's look-back adds to the latency only what it needs beyond the latency there is
// already (RNNoise's 20 ms at 48 kHz), as the live page says: the reported latency with the gate on
// against the same plug-in with it off (the reported latency is the output's delay, checked from
// the audio above).
TEST(LivePluginTest, LookbackAddsWhatItNeedsBeyondTheLatency) {
    const LookbackCase cases[] = {{10.0f, 0}, {20.0f, 0}, {50.0f, 1440}, {200.0f, 8640}};
    const float ungated = PluginInstance(Standard::Lv2, 1, 48000).latency();
    for (const LookbackCase& row : cases) {
        PluginInstance plugin(Standard::Lv2, 1, 48000);
        plugin.set(Control::GateThreshold, 0.5f);
        plugin.set(Control::GateLookback, row.lookbackMs);
        plugin.deactivate();
        plugin.activate();
        EXPECT_EQ(plugin.latency() - ungated, static_cast<float>(row.addedFrames))
            << row.lookbackMs << " ms";
    }
}

struct OddRateCase {
    Standard standard;
    double rate;
    unsigned channels;
};

void PrintTo(const OddRateCase& row, std::ostream* stream) {
    *stream << nameOf(row.standard) << row.rate << "x" << row.channels;
}

class LiveOddRateTest : public ::testing::TestWithParam<OddRateCase> {};

long peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A rate that shares few factors with 48 kHz is served like the common ones: instantiate, a
// control change that lands (a 0 dB limit gives the input back) and a cleanup right after
// another change stay within a few megabytes. Priming libsoxr used to run its whole period
// (7999 Hz against 48 kHz: 7999 frames) 4096 times: gigabytes and minutes for each engine.
TEST_P(LiveOddRateTest, InstantiateAndControlChangesTakeLittleMemory) {
    const OddRateCase& row = GetParam();
    [[maybe_unused]] const long before = peakResidentMegabytes();
    {
        const std::vector<float> input =
            noisySpeech(0.5, static_cast<int>(row.rate), row.channels, 21);
        PluginInstance plugin(row.standard, row.channels, row.rate);
        const auto latency = static_cast<std::size_t>(plugin.latency());
        ASSERT_GT(latency, 0u);
        plugin.set(Control::AttenuationLimit, 0.0f);
        double worst = 1.0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (worst > 1e-3 && std::chrono::steady_clock::now() < deadline) {
            const std::vector<float> output = plugin.process(input, {256});
            worst = 0.0;
            for (std::size_t i = latency * row.channels; i < output.size(); ++i) {
                const float expected = input[i - latency * row.channels];
                worst = std::max(worst, static_cast<double>(std::fabs(output[i] - expected)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_LT(worst, 1e-3) << "the 0 dB limit never took effect";
        // Gone at once, with a build under way.
        plugin.set(Control::AttenuationLimit, 20.0f);
        plugin.process(input, {256});
    }
#ifndef SONOLOOM_TEST_SANITIZED  // a sanitizer's shadow memory and quarantine count there
    EXPECT_LT(peakResidentMegabytes() - before, 200) << "MB at " << row.rate << " Hz";
#endif
}

INSTANTIATE_TEST_SUITE_P(Rates, LiveOddRateTest,
                         ::testing::Values(OddRateCase{Standard::Ladspa, 7999, 2},
                                           OddRateCase{Standard::Lv2, 47999, 1},
                                           OddRateCase{Standard::Lv2, 44101, 2}),
                         [](const auto& info) {
                             return std::string(nameOf(info.param.standard)) +
                                    std::to_string(static_cast<int>(info.param.rate)) + "x" +
                                    std::to_string(info.param.channels);
                         });

}  // namespace
}  // namespace sonoloom::live::test
