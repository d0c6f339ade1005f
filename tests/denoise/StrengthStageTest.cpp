// The attenuation limit, the voice gate and the quality report, on signals whose every sample the
// test knows, streamed through the stage in pieces the way FileJob feeds it.
#include "pipeline/AutoLimitRule.h"
#include "pipeline/SignalLevel.h"
#include "pipeline/StrengthStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>

namespace sonoloom::tools::denoise::test {

// The library's internals, which these tests exercise.
using namespace sonoloom::denoise;

namespace {

using Buffers = std::vector<std::vector<float>>;

std::vector<float> whiteNoise(std::size_t frames, float amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(frames);
    for (float& sample : samples) {
        sample = uniform(random);
    }
    return samples;
}

Buffers slice(const Buffers& from, std::size_t offset, std::size_t frames) {
    Buffers piece(from.size());
    for (std::size_t c = 0; c < from.size(); ++c) {
        piece[c].assign(from[c].begin() + static_cast<std::ptrdiff_t>(offset),
                        from[c].begin() + static_cast<std::ptrdiff_t>(offset + frames));
    }
    return piece;
}

// Feeds dry input in pieces; the denoised signal follows `lag` frames behind, as out of the
// pipeline, and each 10 ms block's voice activity becomes known once its input went in.
Buffers runStage(StrengthStage& stage, const Buffers& dry, const Buffers& wet, const Buffers& vad,
                 int rate, std::size_t piece, std::size_t lag) {
    const std::size_t total = dry[0].size();
    Buffers output(dry.size());
    Buffers known(dry.size());
    std::size_t pushed = 0;
    std::size_t delivered = 0;
    const auto collect = [&](Buffers& audio) {
        for (std::size_t c = 0; c < audio.size(); ++c) {
            output[c].insert(output[c].end(), audio[c].begin(), audio[c].end());
        }
    };
    while (pushed < total) {
        const std::size_t count = std::min(piece, total - pushed);
        stage.pushInput(slice(dry, pushed, count), count);
        pushed += count;
        const std::size_t blocks =
            std::min(vad[0].size(), pushed * 100 / static_cast<std::size_t>(rate));
        for (std::size_t c = 0; c < vad.size(); ++c) {
            known[c].assign(vad[c].begin(), vad[c].begin() + static_cast<std::ptrdiff_t>(blocks));
        }
        const std::size_t ready = pushed > lag ? pushed - lag : 0;
        Buffers audio = slice(wet, delivered, ready - delivered);
        delivered = ready;
        stage.process(audio, known, 0, false);
        collect(audio);
    }
    Buffers rest = slice(wet, delivered, total - delivered);
    stage.process(rest, vad, 0, true);
    collect(rest);
    return output;
}

double levelDb(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return 10.0 * std::log10(sum / static_cast<double>(end - begin));
}

StrengthSettings limitOf(double limitDb) {
    StrengthSettings settings;
    settings.limitDb = limitDb;
    return settings;
}

// Two channels of unrelated noise as the input, a quieter, different signal as the "denoised" one.
struct Fixture {
    int rate;
    Buffers dry;
    Buffers wet;
    Buffers vad;

    explicit Fixture(int sampleRate, double seconds = 1.0) : rate(sampleRate) {
        const auto frames = static_cast<std::size_t>(seconds * rate);
        for (unsigned c = 0; c < 2; ++c) {
            dry.push_back(whiteNoise(frames, 0.5f, 1 + c));
            wet.push_back(whiteNoise(frames, 0.05f, 11 + c));
            vad.emplace_back(static_cast<std::size_t>(seconds * 100), 0.5f);
        }
    }
};

struct StreamCase {
    const char* name;
    int rate;
    std::size_t piece;
    std::size_t lag;
};

class StrengthStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StrengthStreamTest, ZeroDecibelLimitGivesTheAlignedInputBitForBit) {
    const StreamCase& param = GetParam();
    const Fixture fixture(param.rate);
    StrengthStage stage(limitOf(0.0), 2, param.rate, 0, param.piece, true);
    const Buffers output =
        runStage(stage, fixture.dry, fixture.wet, fixture.vad, param.rate, param.piece, param.lag);
    EXPECT_EQ(output, fixture.dry);
}

TEST_P(StrengthStreamTest, WithoutLimitOrGateTheDenoisedSignalPassesUntouched) {
    const StreamCase& param = GetParam();
    const Fixture fixture(param.rate);
    StrengthStage stage(StrengthSettings{}, 2, param.rate, 0, param.piece, true);
    const Buffers output =
        runStage(stage, fixture.dry, fixture.wet, fixture.vad, param.rate, param.piece, param.lag);
    EXPECT_EQ(output, fixture.wet);
}

TEST_P(StrengthStreamTest, KeptLatencyDelaysTheInputToMatchTheOutput) {
    const StreamCase& param = GetParam();
    const Fixture fixture(param.rate);
    const std::size_t delay = static_cast<std::size_t>(param.rate) / 100 + 7;
    StrengthStage stage(limitOf(0.0), 2, param.rate, delay, param.piece, true);
    const Buffers output =
        runStage(stage, fixture.dry, fixture.wet, fixture.vad, param.rate, param.piece, param.lag);
    ASSERT_EQ(output[1].size(), fixture.dry[1].size());
    for (unsigned c = 0; c < 2; ++c) {
        const std::vector<float>& in = fixture.dry[c];
        EXPECT_TRUE(std::all_of(output[c].begin(), output[c].begin() + delay,
                                [](float sample) { return sample == 0.0f; }));
        EXPECT_TRUE(std::equal(output[c].begin() + delay, output[c].end(), in.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StrengthStreamTest,
                         ::testing::Values(StreamCase{"Rate48kPieces4800", 48000, 4800, 960},
                                           StreamCase{"Rate44k1OddPieces", 44100, 1001, 1500},
                                           StreamCase{"Rate22k05SmallPieces", 22050, 97, 300},
                                           StreamCase{"Rate8kNoLag", 8000, 80, 0}),
                         [](const auto& info) { return info.param.name; });

struct NoiseCase {
    const char* name;
    double limitDb;
    float wetScale;  // the denoised signal as a multiple of the input noise
};

class NoiseFrameTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseFrameTest, IsAttenuatedByTheLimitWithinHalfADecibel) {
    const int rate = 48000;
    const std::vector<float> noise = whiteNoise(rate, 0.3f, 5);
    std::vector<float> denoised(noise.size());
    std::transform(noise.begin(), noise.end(), denoised.begin(),
                   [&](float sample) { return GetParam().wetScale * sample; });
    StrengthStage stage(limitOf(GetParam().limitDb), 1, rate, 0, 4800, true);
    const Buffers output =
        runStage(stage, {noise}, {denoised}, {std::vector<float>(100, 0.0f)}, rate, 4800, 480);
    for (std::size_t block = 0; block < 100; ++block) {
        const std::size_t begin = block * 480;
        const double change =
            levelDb(output[0], begin, begin + 480) - levelDb(noise, begin, begin + 480);
        ASSERT_NEAR(change, -GetParam().limitDb, 0.5) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoiseFrameTest,
    ::testing::Values(NoiseCase{"Limit6RemovedNoise", 6.0, 0.0f},
                      NoiseCase{"Limit12ResidualNoise", 12.0, 0.01f},
                      NoiseCase{"Limit20ResidualNoise", 20.0, 0.003f},
                      // A denoiser output in opposite phase would cancel the mixed-in input; the
                      // mixer takes more of the input rather than go below the limit.
                      NoiseCase{"Limit6OppositePhase", 6.0, -0.4f},
                      NoiseCase{"Limit20OppositePhase", 20.0, -0.1f}),
    [](const auto& info) { return info.param.name; });

// The gate on a constant 1.0 denoised signal, so the output is the gate's gain itself.
struct GateCase {
    const char* name;
    int rate;
    double lookbackMs;
    double holdMs;
};

class VoiceGateTimingTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(VoiceGateTimingTest, OpensByTheLookbackBeforeOnsetAndHoldsAfterWithoutSteps) {
    const GateCase& param = GetParam();
    const int rate = param.rate;
    const auto frames = static_cast<std::size_t>(rate * 4);
    const std::size_t onsetBlock = 200;
    const std::size_t lastVoicedBlock = 239;
    std::vector<float> vad(400, 0.05f);
    std::fill(vad.begin() + onsetBlock, vad.begin() + lastVoicedBlock + 1, 0.95f);

    StrengthSettings settings;
    settings.gateThreshold = 0.5;
    settings.gateLookbackMs = param.lookbackMs;
    settings.gateHoldMs = param.holdMs;
    StrengthStage stage(settings, 1, rate, 0, 1024, true);
    const std::vector<float> ones(frames, 1.0f);
    const std::vector<float> gain = runStage(stage, {ones}, {ones}, {vad}, rate, 1024, 700)[0];
    ASSERT_EQ(gain.size(), frames);

    const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const double onset = static_cast<double>(onsetBlock) * 0.01;
    const double opensAt = onset - param.lookbackMs / 1000.0;
    const double speechEnds = static_cast<double>(lastVoicedBlock + 1) * 0.01;
    const double closesAt = speechEnds + param.holdMs / 1000.0;
    // Shut until the look-back before the onset, fully open 5 ms into it.
    EXPECT_EQ(gain[at(opensAt) - 1], 0.0f);
    EXPECT_GT(gain[at(opensAt) + 2], 0.0f);
    for (std::size_t i = at(opensAt + 0.0051); i < at(closesAt); ++i) {
        ASSERT_EQ(gain[i], 1.0f) << "at " << static_cast<double>(i) / rate << " s";
    }
    // Then a 50 ms release, and shut again.
    EXPECT_LT(gain[at(closesAt + 0.01)], 1.0f);
    EXPECT_GT(gain[at(closesAt + 0.01)], 0.0f);
    EXPECT_EQ(gain[at(closesAt + 0.051)], 0.0f);
    EXPECT_EQ(gain.front(), 0.0f);
    EXPECT_EQ(gain.back(), 0.0f);
    // Never a step: no sample moves more than the 5 ms attack allows.
    const float largestStep = 1.0f / static_cast<float>(at(0.005)) + 1e-6f;
    for (std::size_t i = 1; i < frames; ++i) {
        ASSERT_LE(std::fabs(gain[i] - gain[i - 1]), largestStep) << "at sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VoiceGateTimingTest,
                         ::testing::Values(GateCase{"Defaults48k", 48000, 50.0, 200.0},
                                           GateCase{"NoLookbackNoHold", 48000, 0.0, 0.0},
                                           GateCase{"LongLookback44k1", 44100, 300.0, 100.0},
                                           GateCase{"UnevenBlocks22k05", 22050, 40.0, 250.0},
                                           GateCase{"LookbackLongerThanASecond", 16000, 1500.0,
                                                    0.0}),
                         [](const auto& info) { return info.param.name; });

TEST(VoiceGateChannelsTest, LinkedGateOpensEveryChannelPerChannelOnlyTheSpeakingOne) {
    const int rate = 16000;
    const auto frames = static_cast<std::size_t>(rate);
    std::vector<float> speaking(100, 0.0f);
    std::fill(speaking.begin() + 40, speaking.begin() + 60, 1.0f);
    const Buffers vad{speaking, std::vector<float>(100, 0.0f)};
    const Buffers input{std::vector<float>(frames, 0.25f), std::vector<float>(frames, 0.5f)};
    const std::size_t middle = frames / 2;

    for (const bool perChannel : {false, true}) {
        SCOPED_TRACE(perChannel ? "per channel" : "linked");
        StrengthSettings settings;
        settings.gateThreshold = 0.5;
        settings.gatePerChannel = perChannel;
        StrengthStage stage(settings, 2, rate, 0, 512, true);
        const Buffers output = runStage(stage, input, input, vad, rate, 512, 0);
        EXPECT_EQ(output[0][middle], 0.25f);
        EXPECT_EQ(output[1][middle], perChannel ? 0.0f : 0.5f);
        EXPECT_EQ(output[0][frames / 4], 0.0f);
        EXPECT_EQ(output[1][frames / 4], 0.0f);
    }
}

TEST(VoiceGateChannelsTest, SpeechFromTheFirstBlockIsNotCut) {
    const int rate = 48000;
    std::vector<float> vad(100, 0.0f);
    std::fill(vad.begin(), vad.begin() + 10, 1.0f);
    StrengthSettings settings;
    settings.gateThreshold = 0.5;
    settings.gateLookbackMs = 300.0;
    settings.gateHoldMs = 0.0;
    StrengthStage stage(settings, 1, rate, 0, 4800, true);
    const std::vector<float> ones(static_cast<std::size_t>(rate), 1.0f);
    const std::vector<float> gain = runStage(stage, {ones}, {ones}, {vad}, rate, 4800, 960)[0];
    EXPECT_TRUE(std::all_of(gain.begin(), gain.begin() + 4800, [](float g) { return g == 1.0f; }));
    EXPECT_EQ(gain[4800 + 2400], 0.0f);
}

TEST(VoiceGateChannelsTest, ClosedGateWithALimitLeavesTheInputAtTheLimit) {
    const int rate = 48000;
    const std::vector<float> noise = whiteNoise(rate, 0.4f, 9);
    StrengthSettings settings = limitOf(12.0);
    settings.gateThreshold = 0.5;
    StrengthStage stage(settings, 1, rate, 0, 4800, true);
    const std::vector<float> output =
        runStage(stage, {noise}, {noise}, {std::vector<float>(100, 0.0f)}, rate, 4800, 0)[0];
    EXPECT_NEAR(levelDb(output, 0, output.size()) - levelDb(noise, 0, noise.size()), -12.0, 0.01);
}

// Noise blocks and speech blocks of known power: a tone at -20 dBFS over noise at -40 dBFS.
TEST(QualityMeterTest, ReportsFloorsSpeechChangeAndInputRatio) {
    const int rate = 48000;
    const std::size_t frames = static_cast<std::size_t>(rate) * 2;
    const std::vector<float> noise = whiteNoise(frames, 0.01f * std::sqrt(3.0f), 3);
    std::vector<float> input = noise;
    std::vector<float> denoised(frames, 0.0f);
    std::vector<float> vad(200, 0.0f);
    for (std::size_t i = frames / 2; i < frames; ++i) {
        const float tone =
            0.1f * std::sqrt(2.0f) * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        input[i] += tone;
        denoised[i] = 0.5f * tone;  // 6 dB quieter speech
    }
    for (std::size_t i = 0; i < frames / 2; ++i) {
        denoised[i] = 0.001f * noise[i];  // 60 dB less noise
    }
    std::fill(vad.begin() + 100, vad.end(), 1.0f);
    StrengthStage stage(StrengthSettings{}, 1, rate, 0, 4800, true);
    runStage(stage, {input}, {denoised}, {vad}, rate, 4800, 480);

    const QualityMeter& quality = stage.getQuality();
    ASSERT_TRUE(quality.getNoiseFloorBeforeDb() && quality.getNoiseFloorAfterDb() &&
                quality.getSpeechLevelChangeDb() && quality.getInputSnrDb());
    EXPECT_NEAR(*quality.getNoiseFloorBeforeDb(), -40.0, 0.2);
    EXPECT_NEAR(*quality.getNoiseFloorAfterDb(), -100.0, 0.2);
    EXPECT_NEAR(*quality.getSpeechLevelChangeDb(), -6.06, 0.1);
    EXPECT_NEAR(*quality.getInputSnrDb(), 20.0, 0.3);
    EXPECT_FALSE(stage.getAutoLimitDb());
}

TEST(QualityMeterTest, NothingToReportWithoutVoiceActivity) {
    const int rate = 48000;
    const std::vector<float> noise = whiteNoise(rate, 0.1f, 4);
    StrengthStage stage(StrengthSettings{}, 1, rate, 0, 4800, false);
    const Buffers output = runStage(stage, {noise}, {noise}, {std::vector<float>{}}, rate, 4800, 0);
    EXPECT_EQ(output[0], noise);
    EXPECT_FALSE(stage.getQuality().getNoiseFloorBeforeDb());
    EXPECT_FALSE(stage.getQuality().getInputSnrDb());
}

struct AutoCase {
    const char* name;
    float noiseRms;  // speech is a 0.1 RMS tone
    double lowestLimitDb;
    double highestLimitDb;
};

class AutoLimitTest : public ::testing::TestWithParam<AutoCase> {};

// Half a second of noise, then speech and noise in turns, through a "filter" that removes the
// noise and nothing else: the rule, fed the input and the denoised signal aligned, sees no speech
// lost and settles on the limit for the speech-to-noise ratio: clean recordings a small limit,
// noisy ones full strength (an infinite limit). Fed them misaligned, it would see speech removed.
TEST_P(AutoLimitTest, ChoosesTheLimitFromWhatTheFilterRemoved) {
    const int rate = 16000;
    const std::size_t frames = static_cast<std::size_t>(rate) * 8;
    std::vector<float> input = whiteNoise(frames, GetParam().noiseRms * std::sqrt(3.0f), 8);
    std::vector<float> speech(frames, 0.0f);
    std::vector<float> vad(800, 0.0f);
    for (std::size_t block = 50; block < 800; ++block) {
        if ((block / 100) % 2 == 0) {
            continue;
        }
        vad[block] = 1.0f;
        for (std::size_t i = block * 160; i < (block + 1) * 160; ++i) {
            speech[i] =
                0.1f * std::sqrt(2.0f) * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
            input[i] += speech[i];
        }
    }
    StrengthSettings settings;
    settings.autoLimit = true;
    StrengthStage stage(settings, 1, rate, 0, 1600, true);
    const std::vector<float> output = runStage(stage, {input}, {speech}, {vad}, rate, 1600, 0)[0];
    // Before the first speech: full strength, the denoised signal (silence) untouched.
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 100 * 160,
                            [](float sample) { return sample == 0.0f; }));
    ASSERT_TRUE(stage.getAutoLimitDb());
    EXPECT_GE(*stage.getAutoLimitDb(), GetParam().lowestLimitDb);
    EXPECT_LE(*stage.getAutoLimitDb(), GetParam().highestLimitDb);
    // The filter removed no speech, so the best input share is 0: clean recordings get the clean
    // limit, the rest the table's (the cases stay clear of the crossing between the two).
    const double snr = *stage.getQuality().getInputSnrDb();
    const double weight = AutoLimitRule::aimWeight(snr);
    ASSERT_TRUE(weight == 0.0 || weight == 1.0) << snr;
    const double expected =
        weight == 1.0 ? AutoLimitRule::kCleanLimitDb : AutoLimitRule::tableForSnr(snr);
    if (std::isinf(expected)) {
        EXPECT_TRUE(std::isinf(*stage.getAutoLimitDb()));
    } else {
        EXPECT_NEAR(*stage.getAutoLimitDb(), expected, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AutoLimitTest,
                         ::testing::Values(AutoCase{"CleanBarelyTouched", 0.0005f, 3.0, 3.01},
                                           AutoCase{"ModeratelyNoisyLimited", 0.018f, 6.0, 19.0},
                                           AutoCase{"NoisyFullStrength", 0.1f, INFINITY, INFINITY}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sonoloom::tools::denoise::test

namespace sonoloom::tools::denoise::test {
namespace {

// Runs a stage of a recording heard whole: nothing before the end, then the second pass in parts
// of at most `part` frames.
Buffers runWhole(StrengthStage& stage, const Fixture& fixture, std::size_t part) {
    Buffers output = runStage(stage, fixture.dry, fixture.wet, fixture.vad, fixture.rate, 1600, 0);
    for (const auto& channel : output) {
        EXPECT_TRUE(channel.empty()) << "a recording heard whole handed audio on before its end";
    }
    EXPECT_TRUE(stage.heardWholeRecording());
    Buffers audio(output.size());
    while (stage.replay(audio, part) > 0) {
        EXPECT_LE(audio[0].size(), part + static_cast<std::size_t>(fixture.rate) / 100);
        for (std::size_t c = 0; c < audio.size(); ++c) {
            output[c].insert(output[c].end(), audio[c].begin(), audio[c].end());
            audio[c].clear();
        }
    }
    return output;
}

struct WholeCase {
    const char* name;
    int rate;
    std::optional<double> gate;
    bool gatePerChannel;
    std::size_t part;
};

class WholeRecordingTest : public ::testing::TestWithParam<WholeCase> {};

// "Speech" 18 dB above the noise in the second channel only, in turns, which the "filter" keeps:
// the gate opens and closes, and the rule hears speech and noise and chooses a limit.
Fixture turnsOfSpeech(int rate) {
    Fixture fixture(rate, 3.0);
    const std::size_t blockFrames = static_cast<std::size_t>(rate) / 100;
    for (std::size_t block = 0; block < fixture.vad[1].size(); ++block) {
        const bool speech = (block / 40) % 2 == 1;
        fixture.vad[1][block] = speech ? 0.95f : 0.05f;
        fixture.vad[0][block] = 0.05f;
        for (std::size_t i = block * blockFrames; speech && i < (block + 1) * blockFrames; ++i) {
            fixture.dry[1][i] *= 8.0f;
            fixture.wet[1][i] = 0.95f * fixture.dry[1][i];
        }
    }
    return fixture;
}

// The two passes give what a fixed limit of the chosen value gives, gate and figures included:
// the rule's choice is the only difference from a fixed limit.
TEST_P(WholeRecordingTest, GivesTheFixedLimitItChoseWithTheSameGateAndFigures) {
    const WholeCase& param = GetParam();
    const Fixture fixture = turnsOfSpeech(param.rate);
    StrengthSettings settings;
    settings.autoLimit = true;
    settings.wholeRecording = true;
    settings.gateThreshold = param.gate;
    settings.gatePerChannel = param.gatePerChannel;
    StrengthStage whole(settings, 2, param.rate, 0, 1600, true);
    whole.recordBlocks();
    const Buffers output = runWhole(whole, fixture, param.part);
    ASSERT_TRUE(whole.getAutoLimitDb());
    const double chosen = *whole.getAutoLimitDb();
    ASSERT_TRUE(std::isfinite(chosen)) << "the fixture should be limited";

    StrengthSettings fixed = settings;
    fixed.autoLimit = false;
    fixed.wholeRecording = false;
    fixed.limitDb = chosen;
    StrengthStage reference(fixed, 2, param.rate, 0, 1600, true);
    reference.recordBlocks();
    const Buffers expected =
        runStage(reference, fixture.dry, fixture.wet, fixture.vad, param.rate, 1600, 0);
    ASSERT_EQ(output[0].size(), fixture.dry[0].size());
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(output[c].size(), expected[c].size());
        for (std::size_t i = 0; i < expected[c].size(); ++i) {
            // The gain comes from the limit in dB and back: equal up to rounding.
            ASSERT_NEAR(output[c][i], expected[c][i], 1e-6f) << "channel " << c << " frame " << i;
        }
    }
    ASSERT_EQ(whole.getBlocks().size(), reference.getBlocks().size());
    for (std::size_t b = 0; b < reference.getBlocks().size(); ++b) {
        EXPECT_EQ(whole.getBlocks()[b].gateGain, reference.getBlocks()[b].gateGain) << b;
        EXPECT_NEAR(whole.getBlocks()[b].limitDb, chosen, 1e-3) << b;
    }
    EXPECT_NEAR(*whole.getQuality().getNoiseFloorAfterDb(),
                *reference.getQuality().getNoiseFloorAfterDb(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeRecordingTest,
                         ::testing::Values(WholeCase{"NoGate", 48000, std::nullopt, false, 4800},
                                           WholeCase{"LinkedGateOddRate", 44100, 0.5, false, 441},
                                           WholeCase{"GatePerChannelOneBlockAtATime", 16000, 0.5,
                                                     true, 1}),
                         [](const auto& info) { return info.param.name; });

// A stream starts before anything is known; heard whole, the recording's first blocks already get
// the limit chosen for all of it.
TEST(WholeRecordingTest, TheStartGetsTheLimitOfTheWholeRecording) {
    const Fixture fixture = turnsOfSpeech(16000);
    StrengthSettings settings;
    settings.autoLimit = true;
    settings.wholeRecording = true;
    StrengthStage whole(settings, 2, 16000, 0, 1600, true);
    const Buffers heard = runWhole(whole, fixture, 16000);
    ASSERT_TRUE(std::isfinite(*whole.getAutoLimitDb()));
    const double gain = std::pow(10.0, -*whole.getAutoLimitDb() / 20.0);
    // The first block, noise only: at least the limit's share of the input is mixed back in.
    double share = 0.0;
    for (std::size_t i = 0; i < 160; ++i) {
        const double difference = fixture.dry[0][i] - fixture.wet[0][i];
        share += (heard[0][i] - fixture.wet[0][i]) * difference;
    }
    double energy = 0.0;
    for (std::size_t i = 0; i < 160; ++i) {
        const double difference = fixture.dry[0][i] - fixture.wet[0][i];
        energy += difference * difference;
    }
    EXPECT_GE(share / energy, gain - 1e-4);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test

namespace sonoloom::tools::denoise::test {
namespace {

// A limit that gives the input back reads 0 dB, never -0 dB (the summary line printed
// "limit auto -0.0 dB" where auto left babble-like telephone speech alone).
TEST(WholeRecordingTest, AnUnlimitedGainIsAZeroDecibelLimitWithoutASign) {
    EXPECT_FALSE(std::signbit(SignalLevel::attenuationDbForGain(1.0)));
    EXPECT_DOUBLE_EQ(SignalLevel::attenuationDbForGain(0.5), 20.0 * std::log10(2.0));
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
