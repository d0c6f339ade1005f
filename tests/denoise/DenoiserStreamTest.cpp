#include "DenoiserSignals.h"

#include <sonoloom/denoise/Denoiser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

Settings at(double rate, unsigned channels) {
    Settings settings;
    settings.sampleRate = rate;
    settings.channels = channels;
    return settings;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(DenoiserStreamTest, EveryInputFrameComesOutOnceWhateverTheChunksEmptyOnesIncluded) {
    for (const double rate : {48000.0, 44100.0, 22050.0}) {
        const std::vector<float> input = noisySpeech(1.3, static_cast<int>(rate), 2, 5);
        Denoiser denoiser(at(rate, 2));
        std::vector<float> output;
        std::size_t appended = 0;
        const std::size_t frames = input.size() / 2;
        std::size_t offset = 0;
        for (std::size_t step = 0; offset < frames; ++step) {
            // 0, 1, 2, ... frames: empty calls among the rest.
            const std::size_t count = std::min(step % 997, frames - offset);
            const std::size_t bound = denoiser.maxOutputFrames(count);
            const std::size_t got = denoiser.process(input.data() + offset * 2, count, output);
            EXPECT_LE(got, bound);
            appended += got;
            offset += count;
            ASSERT_EQ(output.size(), appended * 2);
        }
        EXPECT_EQ(denoiser.process(input.data(), 0, output), 0u);
        appended += denoiser.finish(output);
        EXPECT_EQ(appended, frames) << rate << " Hz";
        EXPECT_EQ(output.size(), input.size());
        EXPECT_EQ(denoiser.finish(output), 0u);
        try {
            denoiser.process(input.data(), 1, output);
            ADD_FAILURE() << "process() after finish() went through";
        } catch (const DenoiseError& error) {
            EXPECT_EQ(error.code(), ErrorCode::StreamFinished) << error.what();
        }
        const Quality quality = denoiser.quality();
        EXPECT_EQ(quality.inputFrames, frames);
        EXPECT_EQ(quality.outputFrames, frames);
    }
}

// Made ready for a largest chunk, libsoxr has run silence before the stream and takes the audio
// in calls of one size. At 48 kHz, where nothing is resampled, the output is the same bit for bit;
// at other rates libsoxr rounds differently and RNNoise makes a little more of it, but the audio
// is the same and in the same place: a frame early or late would leave a loud difference.
TEST(DenoiserStreamTest, LargestChunkSetUpFrontGivesTheSameAudio) {
    for (const double rate : {48000.0, 16000.0, 22050.0, 44100.0, 96000.0, 11025.0}) {
        const std::vector<float> input = noisySpeech(1.2, static_cast<int>(rate), 2, 4);
        Denoiser learning(at(rate, 2));
        Settings ready = at(rate, 2);
        ready.maxChunkFrames = 1000;
        Denoiser prepared(ready);
        const std::vector<float> expected = denoiseInChunks(learning, input, 2, 1000);
        const std::vector<float> got = denoiseInChunks(prepared, input, 2, 777);
        ASSERT_EQ(got.size(), expected.size()) << rate << " Hz";
        if (rate == 48000.0) {
            EXPECT_TRUE(sameBits(got, expected));
        }
        double signal = 0.0;
        double difference = 0.0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            signal += static_cast<double>(expected[i]) * expected[i];
            difference += static_cast<double>(got[i] - expected[i]) * (got[i] - expected[i]);
        }
        const double belowDb = 10.0 * std::log10(signal / std::max(difference, 1e-30));
        EXPECT_GT(belowDb, 45.0) << rate << " Hz";
    }
}

TEST(DenoiserStreamTest, KeepLatencyGivesTheSameAudioLateByTheLatency) {
    const std::vector<float> input = noisySpeech(1.5, 48000, 1, 9);
    Denoiser aligned(at(48000, 1));
    Settings late = at(48000, 1);
    late.keepLatency = true;
    Denoiser delayed(late);
    const std::size_t latency = aligned.latencyFrames();
    ASSERT_GT(latency, 0u);
    ASSERT_EQ(delayed.latencyFrames(), latency);
    const std::vector<float> first = denoiseInChunks(aligned, input, 1, 480);
    const std::vector<float> second = denoiseInChunks(delayed, input, 1, 480);
    ASSERT_EQ(first.size(), input.size());
    ASSERT_EQ(second.size(), input.size());
    for (std::size_t i = 0; i + latency < input.size(); ++i) {
        ASSERT_EQ(second[i + latency], first[i]) << i;
    }
    // At another rate the same delay in that rate's frames.
    EXPECT_EQ(Denoiser(at(16000, 1)).latencyFrames(),
              static_cast<std::size_t>(std::llround(static_cast<double>(latency) / 3.0)));
}

// The lag in [from, to] at which `late` is nearest `reference` and how far below the signal the
// difference is there, in dB, over the second half.
std::pair<std::size_t, double> nearestLag(const std::vector<float>& reference,
                                          const std::vector<float>& late, std::size_t from,
                                          std::size_t to) {
    std::pair<std::size_t, double> best{from, -1.0};
    for (std::size_t lag = from; lag <= to; ++lag) {
        double signal = 0.0;
        double difference = 0.0;
        for (std::size_t t = reference.size() / 2; t + lag < late.size(); ++t) {
            const double d = static_cast<double>(late[t + lag]) - reference[t];
            signal += static_cast<double>(reference[t]) * reference[t];
            difference += d * d;
        }
        const double belowDb = 10.0 * std::log10(signal / std::max(difference, 1e-30));
        if (belowDb > best.second) {
            best = {lag, belowDb};
        }
    }
    return best;
}

// The low-latency resampling keeps the audio where it was: aligned, at the same place as the
// default path's (whose top octave it trims, hence a difference of -20 to -30 dB; a frame off
// would leave a loud one); with keepLatency late by exactly latencyFrames(), which then counts
// the resampler's lag behind the blocks (less than a 10 ms block) on top of the plug-in's delay.
TEST(DenoiserStreamTest, LowLatencyResamplingKeepsTheAudioInPlace) {
    struct Row {
        double rate;
        std::size_t chunk;
    };
    for (const Row& row : {Row{44100, 64}, Row{22050, 1}, Row{96000, 1000}, Row{8000, 80}}) {
        const std::vector<float> input = noisySpeech(1.5, static_cast<int>(row.rate), 1, 12);
        Denoiser standard(at(row.rate, 1));
        Settings low = at(row.rate, 1);
        low.lowLatencyResampling = true;
        Denoiser aligned(low);
        low.keepLatency = true;
        Denoiser late(low);
        const std::size_t pluginDelay = standard.latencyFrames();
        EXPECT_EQ(aligned.latencyFrames(), pluginDelay) << row.rate;
        EXPECT_GT(late.latencyFrames(), pluginDelay) << row.rate;
        EXPECT_LT(late.latencyFrames(), pluginDelay + static_cast<std::size_t>(row.rate / 100))
            << row.rate;

        const std::vector<float> expected = denoiseInChunks(standard, input, 1, row.chunk);
        const std::vector<float> got = denoiseInChunks(aligned, input, 1, row.chunk);
        ASSERT_EQ(got.size(), input.size());
        const std::size_t around = 8;
        const auto inPlace = nearestLag(expected, got, 0, around);
        const auto early = nearestLag(got, expected, 0, around);
        EXPECT_EQ(inPlace.first, 0u) << row.rate;
        EXPECT_EQ(early.first, 0u) << row.rate;
        EXPECT_GT(inPlace.second, 15.0) << row.rate;

        const std::vector<float> delayed = denoiseInChunks(late, input, 1, row.chunk);
        ASSERT_EQ(delayed.size(), input.size());
        const std::size_t latency = late.latencyFrames();
        const auto found = nearestLag(got, delayed, latency - around, latency + around);
        EXPECT_EQ(found.first, latency) << row.rate;
        EXPECT_GT(found.second, 40.0) << row.rate;
    }
}

TEST(DenoiserStreamTest, VoiceActivityAndLevelsOfEveryTenMillisecondsPerChannel) {
    Settings settings = at(48000, 2);
    settings.keepBlockHistory = true;
    settings.attenuationLimitDb = 12.0;
    Denoiser denoiser(settings);
    // Half a second of noise, then speech.
    const std::vector<float> input = noisySpeech(2.5, 48000, 2, 3);
    denoiseInChunks(denoiser, input, 2, 1000);
    const auto& activity = denoiser.voiceActivity();
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_EQ(denoiser.firstBlock(), 0u);
    for (const auto& channel : activity) {
        ASSERT_EQ(channel.size(), 250u);
        double noise = 0.0;
        double speech = 0.0;
        for (std::size_t block = 0; block < 250; ++block) {
            ASSERT_GE(channel[block], 0.0f);
            ASSERT_LE(channel[block], 1.0f);
            (block < 50 ? noise : speech) += channel[block];
        }
        EXPECT_LT(noise / 50.0, speech / 200.0);
    }
    const auto& blocks = denoiser.blocks();
    ASSERT_EQ(blocks.size(), 250u);
    EXPECT_FLOAT_EQ(blocks.front().limitDb, 12.0f);
    // Noise only: the output is quieter than the input.
    EXPECT_LT(blocks[20].outputDb, blocks[20].inputDb);

    const Quality quality = denoiser.quality();
    ASSERT_TRUE(quality.meanVoiceActivity);
    ASSERT_TRUE(quality.noiseFloorBeforeDb && quality.noiseFloorAfterDb);
    EXPECT_LT(*quality.noiseFloorAfterDb, *quality.noiseFloorBeforeDb);
    EXPECT_EQ(quality.attenuationLimitDb, 12.0);
    EXPECT_FALSE(quality.attenuationLimitAuto);
    // The meter's figure: the last block's, the higher of the two channels.
    ASSERT_TRUE(denoiser.lastVoiceActivity());
    EXPECT_EQ(*denoiser.lastVoiceActivity(), std::max(activity[0].back(), activity[1].back()));
}

// Without history or a limit nothing is kept per block, but the last block's activity is there for
// a meter; before the first block and when bypassed there is none.
TEST(DenoiserStreamTest, LastVoiceActivityWithoutHistory) {
    Denoiser plain(at(44100, 1));
    EXPECT_FALSE(plain.lastVoiceActivity());
    const std::vector<float> input = noisySpeech(1.0, 44100, 1, 3);
    std::vector<float> output;
    plain.process(input.data(), input.size(), output);
    ASSERT_TRUE(plain.lastVoiceActivity());
    EXPECT_GE(*plain.lastVoiceActivity(), 0.0f);
    EXPECT_LE(*plain.lastVoiceActivity(), 1.0f);
    Settings bypassed = at(44100, 1);
    bypassed.bypass = true;
    Denoiser copy(bypassed);
    copy.process(input.data(), input.size(), output);
    EXPECT_FALSE(copy.lastVoiceActivity());
}

TEST(DenoiserStreamTest, WithoutHistoryOnlyTheBlocksStillNeededAreKept) {
    Settings settings = at(48000, 1);
    settings.gateThreshold = 0.5;
    Denoiser denoiser(settings);
    const std::vector<float> input = noisySpeech(4.0, 48000, 1, 4);
    std::vector<float> output;
    for (std::size_t offset = 0; offset < input.size(); offset += 480) {
        denoiser.process(input.data() + offset, 480, output);
        ASSERT_LT(denoiser.voiceActivity()[0].size(), 60u) << offset;
    }
    EXPECT_GT(denoiser.firstBlock(), 300u);
    EXPECT_TRUE(denoiser.blocks().empty());
    EXPECT_GT(denoiser.gateDelayFrames(), 0u);
}

TEST(DenoiserStreamTest, BypassedTheAudioComesBackAndNoVoiceActivityIsRead) {
    Settings settings = at(48000, 1);
    settings.bypass = true;
    Denoiser denoiser(settings);
    const std::vector<float> input = noisySpeech(1.0, 48000, 1, 6);
    const std::vector<float> output = denoiseInChunks(denoiser, input, 1, 4096);
    EXPECT_TRUE(denoiser.voiceActivity().empty());
    const Quality quality = denoiser.quality();
    EXPECT_FALSE(quality.meanVoiceActivity);
    ASSERT_TRUE(quality.levelChangeDb);
    EXPECT_NEAR(*quality.levelChangeDb, 0.0, 0.2);
    EXPECT_FALSE(quality.noiseFloorBeforeDb);
}

TEST(DenoiserStreamTest, ThreadsAndNeighboursOnOtherThreadsChangeNoBit) {
    const std::vector<float> input = noisySpeech(1.5, 44100, 3, 8);
    Settings settings = at(44100, 3);
    settings.autoAttenuationLimit = true;
    Denoiser alone(settings);
    const std::vector<float> expected = denoiseInChunks(alone, input, 3, 4096);

    settings.threads = 3;
    std::vector<float> results[3];
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&settings, &input, &result]() {
            Denoiser denoiser(settings);
            result = denoiseInChunks(denoiser, input, 3, 777);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_TRUE(sameBits(result, expected));
    }
}

TEST(DenoiserStreamTest, MovedItCarriesOnWhereItWas) {
    const std::vector<float> input = noisySpeech(1.0, 48000, 1, 2);
    Denoiser reference(at(48000, 1));
    const std::vector<float> expected = denoiseInChunks(reference, input, 1, 0);

    Denoiser first(at(48000, 1));
    std::vector<float> output;
    first.process(input.data(), 24000, output);
    Denoiser second = std::move(first);
    second.process(input.data() + 24000, input.size() - 24000, output);
    second.finish(output);
    EXPECT_TRUE(sameBits(output, expected));
}

TEST(DenoiserStreamTest, AMovedFromDenoiserRefusesEveryCall) {
    Denoiser first(at(48000, 1));
    const Denoiser second = std::move(first);
    std::vector<float> output;
    const float sample = 0.0f;
    const std::vector<std::function<void()>> calls = {
        [&] { first.process(&sample, 1, output); },
        [&] { first.finish(output); },
        [&] { first.maxOutputFrames(1); },
        [&] { first.latencyFrames(); },
        [&] { first.gateDelayFrames(); },
        [&] { first.voiceActivityError(); },
        [&] { first.voiceActivity(); },
        [&] { first.firstBlock(); },
        [&] { first.lastVoiceActivity(); },
        [&] { first.blocks(); },
        [&] { first.quality(); },
        [&] { first.settings(); },
        [&] { first.pluginPath(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " went through";
        } catch (const DenoiseError& error) {
            EXPECT_EQ(error.code(), ErrorCode::MovedFrom) << "call " << i;
        }
    }
    EXPECT_EQ(second.latencyFrames() > 0, true);
}

struct NonFiniteCase {
    const char* name;
    double rate;
    std::function<void(Settings&)> change;
};

class DenoiserNonFiniteTest : public ::testing::TestWithParam<NonFiniteCase> {};

// A NaN or infinity is taken as 0 where it enters, on every path to the output (the limit's and
// the gate's dry signal included), and counted.
TEST_P(DenoiserNonFiniteTest, IsTakenAsZeroAndCounted) {
    const NonFiniteCase& row = GetParam();
    const int rate = static_cast<int>(row.rate);
    std::vector<float> clean = noisySpeech(1.5, rate, 2, 7);
    std::vector<float> dirty = clean;
    const std::vector<float> bad = {std::nanf(""), INFINITY, -INFINITY};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(rate) + 101 * i;
        clean[at] = 0.0f;
        dirty[at] = bad[i];
    }
    Settings settings = at(row.rate, 2);
    row.change(settings);
    Denoiser fromClean(settings);
    Denoiser fromDirty(settings);
    const std::vector<float> expected = denoiseInChunks(fromClean, clean, 2, 0);
    const std::vector<float> output = denoiseInChunks(fromDirty, dirty, 2, 1000);
    EXPECT_TRUE(sameBits(output, expected));
    const Quality quality = fromDirty.quality();
    EXPECT_EQ(quality.nonFiniteInputSamples, bad.size());
    EXPECT_EQ(fromClean.quality().nonFiniteInputSamples, 0u);
    for (const std::optional<double>& figure :
         {quality.levelChangeDb, quality.noiseFloorBeforeDb, quality.noiseFloorAfterDb,
          quality.speechLevelChangeDb, quality.inputSnrDb}) {
        EXPECT_TRUE(!figure || std::isfinite(*figure));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DenoiserNonFiniteTest,
    ::testing::Values(
        NonFiniteCase{"Plain", 48000.0, [](Settings&) {}},
        NonFiniteCase{"Limit", 48000.0, [](Settings& s) { s.attenuationLimitDb = 10.0; }},
        NonFiniteCase{"Gate", 48000.0, [](Settings& s) { s.gateThreshold = 0.5; }},
        NonFiniteCase{"LimitAt44k1", 44100.0, [](Settings& s) { s.attenuationLimitDb = 10.0; }},
        NonFiniteCase{"AutoLimitAt44k1", 44100.0,
                      [](Settings& s) { s.autoAttenuationLimit = true; }},
        NonFiniteCase{"Bypass", 16000.0, [](Settings& s) { s.bypass = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A 0 dB limit is the input, and the gate's closed level is then the input too: bit for bit,
// open, closed or ramping.
TEST(DenoiserStreamTest, ZeroLimitWithAGateGivesTheInputBitForBit) {
    for (const bool perChannel : {false, true}) {
        // Speech between pauses of noise alone, which close the gate.
        std::vector<float> input = noisySpeech(2.0, 48000, 2, 4);
        const std::vector<float> pause(input.begin(), input.begin() + 2 * 24000);
        input.insert(input.end(), pause.begin(), pause.end());
        input.insert(input.end(), pause.begin(), pause.end());
        input.insert(input.end(), pause.begin(), pause.end());
        Settings settings = at(48000, 2);
        settings.attenuationLimitDb = 0.0;
        settings.gateThreshold = 0.5;
        settings.gatePerChannel = perChannel;
        Denoiser denoiser(settings);
        EXPECT_TRUE(sameBits(denoiseInChunks(denoiser, input, 2, 4096), input)) << perChannel;
    }
}

}  // namespace
}  // namespace sonoloom::denoise::test

namespace sonoloom::denoise::test {
namespace {

struct WholeSettingsCase {
    const char* name;
    double rate;
    std::optional<double> limitDb;
    std::optional<double> gate;
};

class WholeRecordingSettingTest : public ::testing::TestWithParam<WholeSettingsCase> {};

// Without `auto` there is nothing to hear first: the setting changes no bit, output as it goes.
TEST_P(WholeRecordingSettingTest, ChangesNothingWithoutAuto) {
    const WholeSettingsCase& param = GetParam();
    const std::vector<float> input = noisySpeech(1.5, static_cast<int>(param.rate), 2, 21);
    Settings settings = at(param.rate, 2);
    settings.attenuationLimitDb = param.limitDb;
    settings.gateThreshold = param.gate;
    Denoiser plain(settings);
    settings.wholeRecording = true;
    Denoiser whole(settings);
    std::vector<float> early;
    EXPECT_EQ(whole.process(input.data(), input.size() / 2, early),
              plain.process(input.data(), input.size() / 2, early));
    EXPECT_GT(early.size(), 0u);
    std::vector<float> a;
    std::vector<float> b;
    plain.finish(a);
    whole.finish(b);
    EXPECT_TRUE(sameBits(a, b));
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeRecordingSettingTest,
                         ::testing::Values(WholeSettingsCase{"FullStrength", 48000.0, {}, {}},
                                           WholeSettingsCase{"Limit", 44100.0, 9.0, {}},
                                           WholeSettingsCase{"LimitAndGate", 16000.0, 12.0, 0.5}),
                         [](const auto& info) { return info.param.name; });

// With `auto` the output all comes at finish(), as much of it as went in, the same in parts of any
// size as at once, and the figures say it was heard whole; a stream says it was not.
TEST(WholeRecordingSettingTest, AutoGivesEverythingAtTheEndInPartsOfAnySize) {
    const std::vector<float> input = noisySpeech(2.5, 44100, 1, 22);
    Settings settings = at(44100, 1);
    settings.autoAttenuationLimit = true;
    Denoiser stream(settings);
    const std::vector<float> streamed = denoiseInChunks(stream, input, 1, 4410);
    EXPECT_FALSE(stream.quality().attenuationLimitHeardWhole);

    settings.wholeRecording = true;
    std::vector<float> atOnce;
    for (const std::size_t part :
         {std::size_t{0}, std::size_t{1}, std::size_t{441}, std::size_t{100000}}) {
        Denoiser whole(settings);
        std::vector<float> output;
        for (std::size_t offset = 0; offset < input.size(); offset += 4410) {
            const std::size_t count = std::min<std::size_t>(4410, input.size() - offset);
            ASSERT_EQ(whole.process(input.data() + offset, count, output), 0u);
        }
        ASSERT_TRUE(output.empty());
        if (part == 0) {
            EXPECT_EQ(whole.finish(output), input.size());
            atOnce = output;
        } else {
            while (const std::size_t got = whole.finish(output, part)) {
                // Whole 10 ms blocks: one at least, more only up to the part.
                EXPECT_LE(got, std::max<std::size_t>(part, 441)) << part;
            }
            EXPECT_TRUE(sameBits(output, atOnce)) << part;
        }
        EXPECT_EQ(whole.finish(output), 0u);
        const Quality quality = whole.quality();
        EXPECT_TRUE(quality.attenuationLimitAuto);
        EXPECT_TRUE(quality.attenuationLimitHeardWhole);
        EXPECT_TRUE(quality.attenuationLimitDb.has_value());
        EXPECT_EQ(quality.outputFrames, input.size());
    }
    // Heard whole, the start is not left to a guess: the outputs differ there.
    EXPECT_FALSE(std::equal(atOnce.begin(), atOnce.begin() + 44100, streamed.begin()));
}

}  // namespace
}  // namespace sonoloom::denoise::test
