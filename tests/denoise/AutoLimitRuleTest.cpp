// -a auto's rule on block sequences whose powers the test knows: the speech-to-noise ratio picks
// the limit from the table, and on clean recordings what the filter removed during speech against
// what it removed in pauses takes over.
#include "pipeline/AutoLimitRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sonoloom::tools::denoise::test {

using sonoloom::denoise::AutoLimitRule;

namespace {

constexpr std::size_t kFrames = 480;
constexpr double kPi = 3.14159265358979323846;

// One block: noise (a square wave of RMS noiseRms) plus, for speech, a tone of RMS speechRms; the
// denoised block keeps keptSpeech of the tone's amplitude and keptNoise of the noise's.
struct Block {
    std::vector<float> input = std::vector<float>(kFrames);
    std::vector<float> denoised = std::vector<float>(kFrames);
    Block(double speechRms, double noiseRms, double keptSpeech, double keptNoise = 0.0) {
        for (std::size_t i = 0; i < kFrames; ++i) {
            // 24 whole periods a block: the tone's power is exactly speechRms^2.
            const double tone = speechRms * std::sqrt(2.0) *
                                std::sin(2.0 * kPi * 24.0 * static_cast<double>(i) / kFrames);
            const double noise = (i % 2 == 0 ? 1.0 : -1.0) * noiseRms;
            input[i] = static_cast<float>(tone + noise);
            denoised[i] = static_cast<float>(keptSpeech * tone + keptNoise * noise);
        }
    }
};

struct Recording {
    double speechRms;
    double noiseRms;
    double keptSpeech;  // of the speech's amplitude, in the filter's output
};

// Half a second of pause, then speech and pause in turns (half a second each), for `seconds`;
// returns each block's gain.
std::vector<double> play(AutoLimitRule& rule, const Recording& recording, double seconds) {
    const Block speech(recording.speechRms, recording.noiseRms, recording.keptSpeech);
    const Block pause(0.0, recording.noiseRms, recording.keptSpeech);
    std::vector<double> gains;
    const auto blocks = static_cast<std::size_t>(seconds * 100.0);
    for (std::size_t block = 0; block < blocks; ++block) {
        const bool isSpeech = block >= 50 && (block / 50) % 2 == 1;
        const Block& current = isSpeech ? speech : pause;
        rule.addBlock(isSpeech ? 0.95f : 0.05f, current.input.data(), current.denoised.data(),
                      kFrames);
        gains.push_back(rule.nextFloorGain());
    }
    return gains;
}

double db(double ratio) {
    return 10.0 * std::log10(ratio);
}

struct LimitCase {
    const char* name;
    Recording recording;
    double expectedLimitDb;  // infinity: full strength
};

class AutoLimitRuleCaseTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(AutoLimitRuleCaseTest, SettlesOnTheLimitThatKeepsTheErrorLeast) {
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
    play(rule, GetParam().recording, 12.0);
    const double expected = GetParam().expectedLimitDb;
    if (std::isinf(expected)) {
        EXPECT_TRUE(std::isinf(rule.getLimitDb())) << rule.getLimitDb();
    } else {
        EXPECT_NEAR(rule.getLimitDb(), expected, 0.05);
    }
}

// Speech 0.1 RMS. On clean recordings a filter that removes noise only is held at the clean limit;
// one that removes speech too, at the share that keeps the error least: speech removed (half the
// blocks, (1 - kept)^2 of the speech power) against noise removed. Below the crossing the table
// alone decides, however much speech the filter removes.
double bestShareLimitDb(const Recording& r) {
    const double speechLost =
        0.5 * (1.0 - r.keptSpeech) * (1.0 - r.keptSpeech) * r.speechRms * r.speechRms;
    const double noise = r.noiseRms * r.noiseRms;
    return -20.0 * std::log10(speechLost / (speechLost + noise));
}

// Speech to noise 20 * log10(speechRms / noiseRms) dB.
double noiseRmsFor(double snrDb) {
    return 0.1 * std::pow(10.0, -snrDb / 20.0);
}

const Recording kCleanEatingSpeech{0.1, 0.005, 0.85};
const Recording kCleanEatingMuchSpeech{0.1, 0.005, 0.7};
const Recording kModerateEatingSpeech{0.1, 0.1 / std::sqrt(20.0), 0.7};

INSTANTIATE_TEST_SUITE_P(
    Recordings, AutoLimitRuleCaseTest,
    ::testing::Values(
        // 40 dB, nothing of the speech lost: the clean limit.
        LimitCase{"CleanSpeechKeptWhole", {0.1, 0.001, 1.0}, 3.0},
        // 13 dB speech-to-noise (power ratio 20), nothing lost: the table at 13 dB.
        LimitCase{"ModeratelyNoisySpeechKeptWhole", {0.1, 0.1 / std::sqrt(20.0), 1.0}, 14.5},
        // Noise at 5 dB below speech: full strength, however much speech the filter takes.
        LimitCase{"NoisyFullStrength", {0.1, 0.1 / std::sqrt(std::pow(10.0, 0.5)), 0.5}, INFINITY},
        // 26 dB, 15 % of the speech's amplitude lost: the input share that keeps the error least.
        LimitCase{"CleanSpeechEatenByTheFilter", kCleanEatingSpeech,
                  bestShareLimitDb(kCleanEatingSpeech)},
        // 26 dB, 30 % lost: the share would all but turn the filter off, as when the speech
        // blocks hold babble the filter took; it is not trusted and the table holds.
        LimitCase{"ShareTooLargeToTrust", kCleanEatingMuchSpeech, 3.0},
        // 13 dB, 30 % lost: the share would ask for a much smaller limit; the table holds.
        LimitCase{"TableHoldsBelowTheCrossing", kModerateEatingSpeech, 14.5}),
    [](const auto& info) { return info.param.name; });

TEST(AutoLimitRuleTest, TheFixturesTellTheTableFromTheShare) {
    // The last rows mean what they say only if the best share's limits fall between the lowest
    // and the clean limit, below the distrusted one, and far below the table's.
    EXPECT_LT(bestShareLimitDb(kCleanEatingSpeech), 3.0);
    EXPECT_GT(bestShareLimitDb(kCleanEatingSpeech), 1.6);
    EXPECT_LT(bestShareLimitDb(kCleanEatingMuchSpeech), 0.7);
    EXPECT_LT(bestShareLimitDb(kModerateEatingSpeech), 10.0);
    double snr = 0.0;
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
    play(rule, kCleanEatingSpeech, 3.0);
    ASSERT_TRUE(rule.getSnrDb(snr));
    EXPECT_NEAR(snr, db(0.01 / (0.005 * 0.005)), 0.05);
}

TEST(AutoLimitRuleTest, CrossesFromTheTableToTheShareWithoutAJump) {
    // A filter that removes 15 % of the speech's amplitude, at ratios from 17 to 25 dB (clear of
    // the crossing's ends): the settled gain is the table's up to kAimFromDb, the best share's from
    // kAimOnlyFromDb, and in between lies between the two, moving by small steps as the ratio
    // rises.
    double previousGain = -1.0;
    for (double snrDb = 17.1; snrDb <= 25.0; snrDb += 0.25) {
        AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
        const std::vector<double> gains = play(rule, {0.1, noiseRmsFor(snrDb), 0.85}, 12.0);
        double estimate = 0.0;
        double share = 0.0;
        ASSERT_TRUE(rule.getSnrDb(estimate));
        ASSERT_TRUE(rule.getBestInputShare(share));
        ASSERT_NEAR(estimate, snrDb, 0.05);
        const double tableGain = std::pow(10.0, -AutoLimitRule::tableForSnr(estimate) / 20.0);
        ASSERT_LT(share, std::pow(10.0, -AutoLimitRule::kLowestLimitDb / 20.0)) << snrDb;
        const double aim = std::max(share, std::pow(10.0, -AutoLimitRule::kCleanLimitDb / 20.0));
        ASSERT_GT(aim, tableGain + 0.05) << snrDb;  // the two differ enough to tell apart
        const double gain = gains.back();
        if (estimate <= AutoLimitRule::kAimFromDb) {
            EXPECT_NEAR(gain, tableGain, 1e-6) << snrDb;
        } else if (estimate >= AutoLimitRule::kAimOnlyFromDb) {
            // The share moves a little with each turn of speech and pause; the gain follows it.
            EXPECT_NEAR(gain, aim, 0.01) << snrDb;
        } else {
            EXPECT_GT(gain, tableGain + 1e-3) << snrDb;
            EXPECT_LT(gain, aim - 1e-3) << snrDb;
        }
        if (previousGain >= 0.0) {
            EXPECT_LT(std::abs(gain - previousGain), 0.04) << snrDb;
        }
        previousGain = gain;
    }
}

TEST(AutoLimitRuleTest, ShareTakesOverOnlyAsNoiseBlocksAddUp) {
    // A clean recording whose filter eats speech, after 20 or after 200 blocks of noise: heard
    // from a handful of noise blocks, the ratio is a guess, and the limit stays near the table's
    // clean limit; from a second of them the share's is followed.
    const Block pause(0.0, 0.005, 0.85);
    const Block speech(0.1, 0.005, 0.85);
    const auto limitAfter = [&](int noiseBlocks) {
        AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
        for (int block = 0; block < noiseBlocks; ++block) {
            rule.addBlock(0.05f, pause.input.data(), pause.denoised.data(), kFrames);
            rule.nextFloorGain();
        }
        for (int block = 0; block < 500; ++block) {
            rule.addBlock(0.95f, speech.input.data(), speech.denoised.data(), kFrames);
            rule.nextFloorGain();
        }
        return rule.getLimitDb();
    };
    const double fewBlocks = limitAfter(20);
    EXPECT_GT(fewBlocks, 2.5);
    EXPECT_LE(fewBlocks, AutoLimitRule::kCleanLimitDb + 1e-9);
    const double manyBlocks = limitAfter(200);
    EXPECT_GT(manyBlocks, AutoLimitRule::kLowestLimitDb);
    EXPECT_LT(manyBlocks, 2.0);
}

TEST(AutoLimitRuleTest, ShareIsTrustedLessAsItNearsSwitchingTheFilterOff) {
    // 26 dB, the filter eating ever more speech: the limit follows the share down to the lowest
    // limit, then, as the share would all but switch the filter off, climbs back to the table's,
    // by small steps and never below the lowest limit.
    double previous = AutoLimitRule::kCleanLimitDb;
    double lowest = INFINITY;
    for (double kept = 0.95; kept >= 0.6; kept -= 0.01) {
        AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
        play(rule, {0.1, 0.005, kept}, 12.0);
        const double limit = rule.getLimitDb();
        ASSERT_GE(limit, AutoLimitRule::kLowestLimitDb - 0.01) << kept;
        ASSERT_LE(limit, AutoLimitRule::kCleanLimitDb + 0.01) << kept;
        EXPECT_LT(std::abs(limit - previous), 0.4) << kept;
        lowest = std::min(lowest, limit);
        previous = limit;
    }
    EXPECT_LT(lowest, AutoLimitRule::kLowestLimitDb + 0.1);
    EXPECT_NEAR(previous, AutoLimitRule::kCleanLimitDb, 0.05);
}

TEST(AutoLimitRuleTest, FullStrengthUntilSpeechAndNoiseWereBothSeen) {
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
    const Block pause(0.0, 0.001, 1.0);
    for (int block = 0; block < 300; ++block) {
        rule.addBlock(0.05f, pause.input.data(), pause.denoised.data(), kFrames);
        ASSERT_EQ(rule.nextFloorGain(), 0.0);
    }
    double share = 0.0;
    EXPECT_FALSE(rule.getBestInputShare(share));
    EXPECT_TRUE(std::isinf(rule.getLimitDb()));
    // Blocks between the classes count for neither.
    const Block speech(0.1, 0.001, 1.0);
    rule.addBlock(0.5f, speech.input.data(), speech.denoised.data(), kFrames);
    EXPECT_EQ(rule.nextFloorGain(), 0.0);
    rule.addBlock(0.9f, speech.input.data(), speech.denoised.data(), kFrames);
    EXPECT_GT(rule.nextFloorGain(), 0.0);
}

TEST(AutoLimitRuleTest, FollowsQuicklyUntilASecondOfSpeechWasHeard) {
    // Clean speech after a second of noise: full strength until the speech, then within 0.2 s
    // nearly at the clean limit (a stream's right limit is not known before its speech is, and
    // full strength costs clean speech). Once a second of speech was heard, a change is followed
    // slowly again: 0.2 s into noisy speech the gain has moved by less than half the way.
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
    const Block pause(0.0, 0.001, 1.0);
    const Block speech(0.1, 0.001, 1.0);
    for (int block = 0; block < 100; ++block) {
        rule.addBlock(0.05f, pause.input.data(), pause.denoised.data(), kFrames);
        ASSERT_EQ(rule.nextFloorGain(), 0.0);
    }
    const double clean = std::pow(10.0, -AutoLimitRule::kCleanLimitDb / 20.0);
    std::vector<double> gains;
    for (int block = 0; block < 150; ++block) {
        rule.addBlock(0.95f, speech.input.data(), speech.denoised.data(), kFrames);
        gains.push_back(rule.nextFloorGain());
    }
    EXPECT_GT(gains[19], 0.95 * clean);
    EXPECT_LE(gains[19], clean + 1e-9);
    // No step of more than a fifth of the way within a block: the floor still glides.
    for (std::size_t i = 1; i < gains.size(); ++i) {
        ASSERT_LT(gains[i] - gains[i - 1], 0.2 * clean) << i;
    }
    const Block noisyPause(0.0, 0.1, 0.5);
    const Block noisySpeech(0.1, 0.1, 0.5);
    double gain = gains.back();
    for (int block = 0; block < 20; ++block) {
        const Block& current = block % 2 == 0 ? noisyPause : noisySpeech;
        rule.addBlock(block % 2 == 0 ? 0.05f : 0.95f, current.input.data(), current.denoised.data(),
                      kFrames);
        gain = rule.nextFloorGain();
    }
    EXPECT_GT(gain, 0.5 * gains.back());
}

TEST(AutoLimitRuleTest, GainGlidesWhenTheRecordingChanges) {
    // Clean for 10 s, then noisy: the gain falls from the clean limit's to full strength's, one
    // small step per block.
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Stream, 48000);
    std::vector<double> gains = play(rule, {0.1, 0.001, 1.0}, 10.0);
    const std::vector<double> noisy = play(rule, {0.1, 0.06, 0.5}, 60.0);
    gains.insert(gains.end(), noisy.begin(), noisy.end());
    double largestStep = 0.0;
    for (std::size_t i = 1; i < gains.size(); ++i) {
        if (i > 200) {
            largestStep = std::max(largestStep, std::abs(gains[i] - gains[i - 1]));
        }
        ASSERT_GE(gains[i], 0.0);
        ASSERT_LE(gains[i], 1.0);
    }
    // 10 ms against a 0.5 s time constant: no step above 2 % of the gain's whole range, once a
    // second of speech was heard (the first half second is pause, then turns of 0.5 s).
    EXPECT_LT(largestStep, 0.02);
    EXPECT_NEAR(gains[999], std::pow(10.0, -3.0 / 20.0), 0.01);
    EXPECT_LT(gains.back(), 0.01);
    // Never above where the clean part had it, though the running means take a while to forget
    // the clean part.
    for (std::size_t i = 1000; i < gains.size(); ++i) {
        ASSERT_LE(gains[i], gains[999] + 1e-9) << i;
    }
}

TEST(AutoLimitRuleTest, AGainDependsOnlyOnTheBlocksUpToIt) {
    // Same first 4 s, different rest: a streaming rule gives the same first 400 gains, bit for bit.
    AutoLimitRule first(1, AutoLimitRule::Hearing::Stream, 48000);
    AutoLimitRule second(1, AutoLimitRule::Hearing::Stream, 48000);
    std::vector<double> a = play(first, {0.1, 0.003, 0.8}, 4.0);
    std::vector<double> b = play(second, {0.1, 0.003, 0.8}, 4.0);
    const std::vector<double> restA = play(first, {0.1, 0.0, 1.0}, 2.0);
    const std::vector<double> restB = play(second, {0.1, 0.08, 0.3}, 2.0);
    EXPECT_EQ(a, b);
    EXPECT_NE(restA, restB);
}

TEST(AutoLimitRuleTest, TableFallsAsTheRatioRisesAndNeverJumps) {
    EXPECT_TRUE(std::isinf(AutoLimitRule::tableForSnr(AutoLimitRule::kFullStrengthBelowDb - 0.01)));
    double previous = AutoLimitRule::tableForSnr(AutoLimitRule::kFullStrengthBelowDb);
    EXPECT_EQ(previous, 21.0);
    for (double snr = AutoLimitRule::kFullStrengthBelowDb + 0.1; snr < 60.0; snr += 0.1) {
        const double limit = AutoLimitRule::tableForSnr(snr);
        ASSERT_LE(limit, previous) << snr;
        ASSERT_LT(previous - limit, 0.5) << snr;
        previous = limit;
    }
    EXPECT_EQ(previous, AutoLimitRule::kCleanLimitDb);
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test

namespace sonoloom::tools::denoise::test {
namespace {

struct BackgroundCase {
    const char* name;
    double speechRms;
    double noiseRms;
    double noiseBlockShare;  // of the blocks, the rest speech (as the voice activity marks them)
    double keptNoise;        // of the noise's amplitude, by the filter
    bool narrowBand;
    double lowestDb;  // the limit heard whole lies in [lowestDb, highestDb]
    double highestDb;
};

class AutoLimitBackgroundTest : public ::testing::TestWithParam<BackgroundCase> {};

// A recording heard whole, in speech and pauses, the filter removing the noise and nothing else.
// A steady background (many noise blocks) keeps the ratio's table: full strength when noisy. A
// babble-like one (few blocks marked as noise) and narrow-band input are never taken at full
// strength; narrow-band input keeps small limits, smaller as the speech stands further above the
// background, and babble it is left alone.
TEST_P(AutoLimitBackgroundTest, LimitHeardWholeFollowsTheKindOfBackground) {
    const BackgroundCase& param = GetParam();
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Whole, param.narrowBand ? 8000 : 48000);
    rule.setNarrowBand(param.narrowBand);
    const Block speech(param.speechRms, param.noiseRms, 1.0, param.keptNoise);
    const Block pause(0.0, param.noiseRms, 1.0, param.keptNoise);
    const int period = 100;
    const int pauses = static_cast<int>(param.noiseBlockShare * period);
    for (int block = 0; block < 1000; ++block) {
        const bool isPause = block % period < pauses;
        const Block& current = isPause ? pause : speech;
        rule.addBlock(isPause ? 0.05f : 0.95f, current.input.data(), current.denoised.data(),
                      kFrames);
    }
    const double gain = rule.wholeRecordingGain();
    const double limitDb = gain <= 1e-6 ? INFINITY : -20.0 * std::log10(gain);
    EXPECT_GE(limitDb, param.lowestDb);
    EXPECT_LE(limitDb, param.highestDb);
}

INSTANTIATE_TEST_SUITE_P(
    Backgrounds, AutoLimitBackgroundTest,
    ::testing::Values(
        // 0 dB speech-to-noise.
        BackgroundCase{"SteadyNoisyFullStrength", 0.1, 0.1, 0.4, 0.0, false, INFINITY, INFINITY},
        BackgroundCase{"BabbleNoisyLimited", 0.1, 0.1, 0.05, 0.3, false, 15.0, 20.0},
        BackgroundCase{"NarrowBandSteadyNoisy", 0.1, 0.1, 0.4, 0.0, true, 9.0, 12.0},
        // Few noise blocks, which the filter removes (music it tells from speech): still limited.
        BackgroundCase{"NarrowBandRemovedBackgroundNoisy", 0.1, 0.1, 0.02, 0.0, true, 6.0, 9.0},
        // Few noise blocks, most of which the filter keeps (babble): the input itself.
        BackgroundCase{"NarrowBandBabbleLeftAlone", 0.1, 0.1, 0.02, 0.5, true, 0.0, 0.0},
        // 20 dB.
        BackgroundCase{"NarrowBandSteadyClean", 0.1, 0.01, 0.4, 0.0, true, 1.0, 6.0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sonoloom::tools::denoise::test

namespace sonoloom::tools::denoise::test {
namespace {

struct SilenceCase {
    const char* name;
    double noiseRms;
    double noiseBlockShare;  // of the blocks that are not silence
    bool narrowBand;
};

class AutoLimitSilenceTest : public ::testing::TestWithParam<SilenceCase> {};

// Digital silence (a lead-in, dead air between takes, the gaps of synthetic speech) tells nothing
// of the background: a recording heard whole gets the same limit with a third of its blocks
// replaced by zeros as without them. Counted, they would read as a silent background and the
// recording as a clean one.
TEST_P(AutoLimitSilenceTest, DigitalSilenceCountsForNothing) {
    const SilenceCase& param = GetParam();
    const Block speech(0.1, param.noiseRms, 1.0, 0.3);
    const Block pause(0.0, param.noiseRms, 1.0, 0.3);
    const std::vector<float> zeros(kFrames, 0.0f);
    const auto limitHeardWhole = [&](bool withSilence) {
        AutoLimitRule rule(1, AutoLimitRule::Hearing::Whole, 48000);
        rule.setNarrowBand(param.narrowBand);
        const int pauses = static_cast<int>(param.noiseBlockShare * 100);
        for (int block = 0; block < 1500; ++block) {
            if (block % 3 == 2) {
                if (withSilence) {
                    rule.addBlock(0.02f, zeros.data(), zeros.data(), kFrames);
                }
                continue;
            }
            const bool isPause = block % 100 < pauses;
            const Block& current = isPause ? pause : speech;
            rule.addBlock(isPause ? 0.05f : 0.95f, current.input.data(), current.denoised.data(),
                          kFrames);
        }
        return rule.wholeRecordingGain();
    };
    const double without = limitHeardWhole(false);
    EXPECT_GT(without, 0.0);  // a limit, not full strength: the silence would change it
    EXPECT_DOUBLE_EQ(limitHeardWhole(true), without);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, AutoLimitSilenceTest,
                         ::testing::Values(SilenceCase{"SteadyModeratelyNoisy",
                                                       0.1 / std::sqrt(20.0), 0.4, false},
                                           SilenceCase{"BabbleLike", 0.05, 0.05, false},
                                           SilenceCase{"NarrowBandSteady", 0.03, 0.4, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sonoloom::tools::denoise::test

namespace sonoloom::tools::denoise::test {
namespace {

struct MusicCase {
    const char* name;
    double softSpeechRms;  // of every other speech block (the loud ones are 0.1 RMS)
    double keptNoise;      // of the noise's amplitude, by the filter
    double lowestDb;       // the limit heard whole lies in [lowestDb, highestDb]
    double highestDb;
};

class AutoLimitNarrowBandMusicTest : public ::testing::TestWithParam<MusicCase> {};

// Narrow-band speech over a background the voice activity takes for speech but for a few blocks
// (music on a telephone line): loud and soft speech blocks give the level spread, 0.003 RMS of
// background under them. Where the filter removes what it hears in the few noise blocks, a clean
// recording (a wide spread) gets a small limit rather than none, a noisy one (a narrow spread) a
// larger one; where it keeps most of it (babble), the input is left as it is.
TEST_P(AutoLimitNarrowBandMusicTest, FewNoiseBlocksTheFilterRemoves) {
    const MusicCase& param = GetParam();
    AutoLimitRule rule(1, AutoLimitRule::Hearing::Whole, 8000);
    rule.setNarrowBand(true);
    const Block loud(0.1, 0.003, 1.0, param.keptNoise);
    const Block soft(param.softSpeechRms, 0.003, 1.0, param.keptNoise);
    const Block pause(0.0, 0.003, 1.0, param.keptNoise);
    for (int block = 0; block < 2000; ++block) {
        const bool isPause = block % 100 < 2;
        const Block& current = isPause ? pause : (block % 2 == 0 ? loud : soft);
        rule.addBlock(isPause ? 0.05f : 0.95f, current.input.data(), current.denoised.data(),
                      kFrames);
    }
    const double gain = rule.wholeRecordingGain();
    const double limitDb = gain <= 1e-6 ? INFINITY : -20.0 * std::log10(gain);
    EXPECT_GE(limitDb, param.lowestDb);
    EXPECT_LE(limitDb, param.highestDb);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, AutoLimitNarrowBandMusicTest,
                         ::testing::Values(
                             // Spread 20 dB: a clean recording.
                             MusicCase{"CleanMusicSmallLimit", 0.01, 0.0, 1.4, 1.6},
                             // Spread 6 dB: a noisy one.
                             MusicCase{"NoisyMusicLargerLimit", 0.05, 0.0, 7.0, 8.0},
                             MusicCase{"CleanBabbleLeftAlone", 0.01, 0.6, 0.0, 0.0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
