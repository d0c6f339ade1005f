/*
 * Tests SpeechSynthesizer::generate. The same arguments must give identical samples, the length
 * must be seconds times rate, and the peak must be exactly 0.5. Zero seconds must give no samples,
 * and the signal must alternate loud syllables with near-silent pauses.
 */
#include "signal/SpeechSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace sonoloom::signal {
namespace {

float peakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    // Returns the largest absolute sample, or 0 for an empty input.
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    return peak;
}

// Energy of each 10 ms block.
std::vector<double> blockEnergies(const std::vector<float>& samples) {
    // Blocks are 480 samples, 10 ms at 48 kHz. A trailing partial block is dropped, so six seconds
    // give 600 blocks.
    std::vector<double> energies(samples.size() / 480, 0.0);
    for (std::size_t i = 0; i < energies.size() * 480; ++i) {
        energies[i / 480] += static_cast<double>(samples[i]) * samples[i];
    }
    return energies;
}

TEST(SpeechSynthesizer, SameArgumentsSameSamplesOtherSeedOtherUtterance) {
    const std::vector<float> first = SpeechSynthesizer::generate(1.0, 48000, 5);
    EXPECT_EQ(first, SpeechSynthesizer::generate(1.0, 48000, 5));
    EXPECT_NE(first, SpeechSynthesizer::generate(1.0, 48000, 6));
}

struct LengthCase {
    const char* name;
    double seconds;
    double rate;
    std::size_t frames;
};

class SpeechSynthesizerLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(SpeechSynthesizerLength, LastsAsLongAsAskedAndPeaksAtHalfScale) {
    const LengthCase& c = GetParam();
    const std::vector<float> speech = SpeechSynthesizer::generate(c.seconds, c.rate, 1);
    ASSERT_EQ(speech.size(), c.frames);
    // EXPECT_FLOAT_EQ allows only a few units in the last place, so the peak must land on 0.5
    // itself.
    EXPECT_FLOAT_EQ(peakOf(speech), 0.5f);
}

// The expected frames are seconds times rate; for example, 0.5 s at 44100 Hz gives 22050.
const LengthCase kLengths[] = {
    {"Six48kSeconds", 6.0, 48000, 288000},
    {"ShortProbe", 0.8, 48000, 38400},
    {"At16k", 1.0, 16000, 16000},
    {"At44100", 0.5, 44100, 22050},
};

INSTANTIATE_TEST_SUITE_P(Lengths, SpeechSynthesizerLength, ::testing::ValuesIn(kLengths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechSynthesizer, ZeroLengthGivesNoSamples) {
    EXPECT_TRUE(SpeechSynthesizer::generate(0.0, 48000, 1).empty());
}

// Talk comes in syllables and pauses: some blocks are near silent, and many are loud.
TEST(SpeechSynthesizer, AlternatesSyllablesAndPauses) {
    const std::vector<double> energies =
        blockEnergies(SpeechSynthesizer::generate(6.0, 48000, 1234));
    const double loudest = *std::max_element(energies.begin(), energies.end());
    // Quiet blocks are more than 40 dB below the loudest block's energy, and loud ones are within
    // about 13 dB of it.
    const auto quiet = std::count_if(energies.begin(), energies.end(),
                                     [&](double e) { return e < loudest * 1e-4; });
    const auto loud = std::count_if(energies.begin(), energies.end(),
                                    [&](double e) { return e > loudest * 0.05; });
    // For six seconds, which is 600 blocks, more than 60 must be quiet and more than 150 loud.
    EXPECT_GT(quiet, static_cast<std::ptrdiff_t>(energies.size() / 10));
    EXPECT_GT(loud, static_cast<std::ptrdiff_t>(energies.size() / 4));
}

}  // namespace
}  // namespace sonoloom::signal
