#include "NodeTestSupport.h"
#include "NoiseFilterNode.h"
#include "SampleTruncation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

// Number of samples in [0, count) where actual and expected differ, reporting the first.
std::size_t countMismatches(const float* actual, const float* expected, std::size_t count,
                            std::size_t block) {
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (actual[i] != expected[i]) {
            if (mismatches == 0) {
                ADD_FAILURE() << "block " << block << " sample " << i << ": got " << actual[i]
                              << " (" << actual[i] * kShortScale << "), expected " << expected[i]
                              << " (" << expected[i] * kShortScale << ")";
            }
            ++mismatches;
        }
    }
    return mismatches;
}

// The node against librnnoise driven directly, through the host's block path, across a pause. The
// reference skips the paused blocks, so a node that feeds them to RNNoise, resets its state on
// resume, gives RNNoise normalised floats or rounds instead of truncating, fails here.
TEST(NoiseFilterNodeProcessing, MatchesLibRNNoiseSampleForSampleAcrossAPause) {
    constexpr std::size_t kBlocks = 400;  // 4 seconds
    constexpr std::size_t kPauseBegin = 150;
    constexpr std::size_t kPauseEnd = 200;
    const std::vector<std::int16_t> signal = SpeechBlocks::shorts(kBlocks, 7, 60, 100);

    NoiseFilterNode node;
    ASSERT_TRUE(acceptMonoBlockFormat(node));
    HostBlock io;

    ReferenceDenoiser reference;
    std::vector<std::int16_t> expectedShorts(kFrames);
    std::vector<float> expected(kFrames);
    float expectedVad = 0.0f;
    EXPECT_EQ(node.getVadProbability(), 0.0f);

    std::size_t mismatches = 0;
    for (std::size_t block = 0; block < kBlocks; ++block) {
        const std::int16_t* blockSamples = signal.data() + block * kFrames;
        if (block == kPauseBegin) {
            ASSERT_TRUE(node.setValue("enabled", SLAny(false)).isSuccess());
        }
        if (block == kPauseEnd) {
            // A graph restart and a new format negotiation in the pause keep the RNNoise state too.
            node.onGraphStop();
            node.onGraphStart();
            ASSERT_TRUE(acceptMonoBlockFormat(node));
            node.setIsEnabled(true);
        }
        const bool paused = block >= kPauseBegin && block < kPauseEnd;

        io.in.setBlock(blockSamples);
        std::fill(io.out.samples.begin(), io.out.samples.end(), 9.0f);
        ASSERT_TRUE(node.process(io.inputs, io.outputs)) << "block " << block;

        if (paused) {
            for (std::uint32_t i = 0; i < kFrames; ++i) expected[i] = io.in.samples[i];
        } else {
            expectedVad = reference.process(blockSamples, expectedShorts.data());
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                expected[i] = expectedShorts[i] / kShortScale;
            }
        }
        mismatches += countMismatches(io.out.samples.data(), expected.data(), kFrames, block);
        EXPECT_EQ(node.getVadProbability(), expectedVad) << "block " << block;
    }
    EXPECT_EQ(mismatches, 0u);

    // The run must have hit the cases that set truncation and saturation apart from rounding and
    // wrapping; otherwise it would not tell them apart.
    EXPECT_GT(reference.saturatedSamples, 0u);
    EXPECT_GT(reference.samplesWhereRoundingDiffers, 0u);
}

// A disabled node is a plain copy: values that 16-bit quantisation would change (fractions of a
// step, beyond full scale, infinities, NaN) come through bit for bit, and the voice-activity
// probability of the last denoised block stays.
TEST(NoiseFilterNodeProcessing, DisabledNodeCopiesInputExactlyAndKeepsVad) {
    const std::vector<std::int16_t> signal = SpeechBlocks::shorts(30, 3);
    NoiseFilterNode node;
    OwnedBus in(1, kFrames);
    OwnedBus out(1, kFrames);
    for (std::size_t block = 0; block < 30; ++block) {
        in.setBlock(signal.data() + block * kFrames);
        ASSERT_TRUE(node.process(in.bus, out.bus));
    }
    const float vadBefore = node.getVadProbability();
    ASSERT_NE(vadBefore, 0.0f) << "the signal should give RNNoise some voice activity";

    ASSERT_TRUE(node.setValue("enabled", SLAny(false)).isSuccess());
    SeededRandom random(11);
    for (int block = 0; block < 5; ++block) {
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            in.samples[i] = static_cast<float>(random.bipolar() * 1.5) + 1e-7f;
        }
        in.samples[0] = std::numeric_limits<float>::quiet_NaN();
        in.samples[1] = std::numeric_limits<float>::infinity();
        in.samples[2] = -std::numeric_limits<float>::infinity();
        in.samples[3] = std::numeric_limits<float>::denorm_min();
        in.samples[4] = -0.0f;
        std::fill(out.samples.begin(), out.samples.end(), 9.0f);

        ASSERT_TRUE(node.process(in.bus, out.bus));
        EXPECT_EQ(std::memcmp(out.samples.data(), in.samples.data(), kFrames * sizeof(float)), 0)
            << "block " << block;
        EXPECT_EQ(node.getVadProbability(), vadBefore);
    }
}

struct TruncationCase {
    float denoised;
    std::int16_t expected;
};

TEST(NoiseFilterNodeProcessing, DenoisedSamplesTruncateTowardZeroAndSaturate) {
    const float inf = std::numeric_limits<float>::infinity();
    const TruncationCase cases[] = {
        {0.0f, 0},           {-0.0f, 0},
        {0.99f, 0},          {-0.99f, 0},
        {2.5f, 2},           {-2.5f, -2},
        {12.9f, 12},         {-12.9f, -12},
        {32766.9f, 32766},   {32767.0f, 32767},
        {32767.5f, 32767},   {32768.0f, 32767},
        {40000.0f, 32767},   {1e30f, 32767},
        {inf, 32767},        {-32767.9f, -32767},
        {-32768.0f, -32768}, {-32768.5f, -32768},
        {-32769.0f, -32768}, {-1e30f, -32768},
        {-inf, -32768},      {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const TruncationCase& c : cases) {
        EXPECT_EQ(truncateToShortSample(c.denoised), c.expected) << "denoised " << c.denoised;
    }
}

// The node is handed more than it works on: two channels of 960 frames. Only the first 480
// samples of channel 0 are denoised; the rest of the output is the input, untouched.
TEST(NoiseFilterNodeProcessing, DenoisesOnlyTheFirst480SamplesOfChannel0) {
    constexpr std::uint32_t kLongFrames = 2 * kFrames;
    constexpr std::size_t kBlocks = 20;
    const std::vector<std::int16_t> signal = SpeechBlocks::shorts(kBlocks, 5);
    NoiseFilterNode node;
    ReferenceDenoiser reference;
    OwnedBus in(2, kLongFrames);
    OwnedBus out(2, kLongFrames);
    std::vector<std::int16_t> expectedShorts(kFrames);
    std::vector<float> expected(2 * kLongFrames);
    SeededRandom random(23);

    std::size_t mismatches = 0;
    for (std::size_t block = 0; block < kBlocks; ++block) {
        // Off-grid values outside the denoised range: quantising them would show.
        for (float& sample : in.samples)
            sample = static_cast<float>(random.bipolar() * 0.8) + 1e-6f;
        in.setBlock(signal.data() + block * kFrames);
        std::fill(out.samples.begin(), out.samples.end(), 9.0f);

        ASSERT_TRUE(node.process(in.bus, out.bus));

        expected = in.samples;
        reference.process(signal.data() + block * kFrames, expectedShorts.data());
        for (std::uint32_t i = 0; i < kFrames; ++i) expected[i] = expectedShorts[i] / kShortScale;
        mismatches += countMismatches(out.samples.data(), expected.data(), expected.size(), block);
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
