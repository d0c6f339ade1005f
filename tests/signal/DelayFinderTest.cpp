/*
 * Tests DelayFinder::find on pre-emphasised synthetic speech. A probe is delayed, scaled and given
 * noise, and find must return the delay exactly. It must give no answer for silence, unrelated
 * signals, an echo as strong as the direct path, or a delay beyond the limit asked.
 */
#include "signal/DelayFinder.h"
#include "signal/SeededRandom.h"
#include "signal/SpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::signal {
namespace {

constexpr double kRate = 48000.0;
// 9600 samples is 200 ms at 48 kHz, the search limit for most tests.
constexpr std::size_t kMaxDelay = 9600;

// Pre-emphasised synthetic speech, the kind of probe the finder is made for.
std::vector<float> probe(std::uint32_t seed) {
    const std::vector<float> speech = SpeechSynthesizer::generate(0.8, kRate, seed);
    // The probe is padded with kMaxDelay zeros, so a copy delayed by up to kMaxDelay and kept at
    // the same length still holds the whole utterance.
    std::vector<float> result(speech.size() + kMaxDelay, 0.0f);
    // Takes the second difference x[i] - 2x[i-1] + x[i-2], which boosts high frequencies; the
    // first two samples stay zero.
    for (std::size_t i = 2; i < speech.size(); ++i) {
        result[i] = speech[i] - 2.0f * speech[i - 1] + speech[i - 2];
    }
    return result;
}

// `input` delayed by `delay` samples, at `gain`, with white noise of amplitude `noise` on top.
std::vector<float> delayed(const std::vector<float>& input, std::size_t delay, float gain,
                           float noise) {
    // The seed is fixed, so every call adds the same noise.
    SeededRandom random(7);
    std::vector<float> output(input.size(), 0.0f);
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Before `delay`, the output holds only noise.
        const float source = i >= delay ? input[i - delay] : 0.0f;
        output[i] = gain * source + noise * static_cast<float>(random.bipolar());
    }
    return output;
}

struct DelayCase {
    const char* name;
    std::size_t delay;
};

class DelayFinderDelays : public ::testing::TestWithParam<DelayCase> {};

// Exact to the sample, whatever the level of the output and with a little noise over it.
TEST_P(DelayFinderDelays, FindsTheDelayToTheSample) {
    const std::vector<float> input = probe(20240517);
    const std::size_t delay = GetParam().delay;
    EXPECT_EQ(DelayFinder::find(input, delayed(input, delay, 1.0f, 0.0f), kMaxDelay), delay);
    // A gain of 0.05 with noise of 0.001 checks that the output level alone does not decide the
    // answer.
    EXPECT_EQ(DelayFinder::find(input, delayed(input, delay, 0.05f, 0.001f), kMaxDelay), delay);
}

// The lags sit around 480, which is 10 ms at 48 kHz. The list also includes kMaxDelay itself,
// which shows that the limit is inclusive.
const DelayCase kDelays[] = {
    {"None", 0},        {"OneSample", 1}, {"JustUnderABlock", 479},        {"OneBlock", 480},
    {"TwoBlocks", 960}, {"OddLag", 4321}, {"LongestLookedFor", kMaxDelay},
};

INSTANTIATE_TEST_SUITE_P(Lags, DelayFinderDelays, ::testing::ValuesIn(kDelays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DelayFinder, RefusesSilenceOnEitherSide) {
    const std::vector<float> input = probe(1);
    const std::vector<float> silence(input.size(), 0.0f);
    EXPECT_FALSE(DelayFinder::find(input, silence, kMaxDelay));
    EXPECT_FALSE(DelayFinder::find(silence, input, kMaxDelay));
    // On silence or empty input, find returns an empty optional instead of a delay.
    EXPECT_FALSE(DelayFinder::find({}, {}, kMaxDelay));
}

TEST(DelayFinder, RefusesAnOutputUnrelatedToTheInput) {
    EXPECT_FALSE(DelayFinder::find(probe(1), probe(2), kMaxDelay));
}

// Two copies of similar height make any answer a guess.
TEST(DelayFinder, RefusesAnEchoAsStrongAsTheDirectPath) {
    const std::vector<float> input = probe(3);
    std::vector<float> output = delayed(input, 960, 1.0f, 0.0f);
    // Adds a second copy 100 samples later at 0.9 of the direct path's height.
    const std::vector<float> echo = delayed(input, 1060, 0.9f, 0.0f);
    for (std::size_t i = 0; i < output.size(); ++i) output[i] += echo[i];
    EXPECT_FALSE(DelayFinder::find(input, output, kMaxDelay));
}

// A faint echo does not move the answer.
TEST(DelayFinder, IgnoresAFaintEcho) {
    const std::vector<float> input = probe(3);
    std::vector<float> output = delayed(input, 960, 1.0f, 0.0f);
    const std::vector<float> echo = delayed(input, 1060, 0.3f, 0.0f);
    for (std::size_t i = 0; i < output.size(); ++i) output[i] += echo[i];
    EXPECT_EQ(DelayFinder::find(input, output, kMaxDelay), 960u);
}

TEST(DelayFinder, LooksNoFurtherThanTheLongestDelayAsked) {
    const std::vector<float> input = probe(4);
    const std::vector<float> output = delayed(input, 2000, 1.0f, 0.0f);
    EXPECT_EQ(DelayFinder::find(input, output, 2000), 2000u);
    // With the limit at 1000, the true 2000-sample lag is out of range, and find gives no answer
    // rather than some other lag.
    EXPECT_FALSE(DelayFinder::find(input, output, 1000));
}

}  // namespace
}  // namespace sonoloom::signal
