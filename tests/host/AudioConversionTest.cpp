/*
 * Pins down the host's sample conversions between 16-bit integer and float buffers, and
 * AudioBuffer's planar layout. Floats map to integers with a scale of 32768, round halves to the
 * even neighbour, saturate at the 16-bit limits and turn NaN into zero. A conversion writes only
 * the channels and frames that both buffers have.
 */
#include <sonoloom/AudioConversion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using sonoloom::AudioBuffer;

TEST(AudioConversion, EverySixteenBitValueSurvivesTheRoundTrip) {
    std::vector<short> original(65536);
    // i - 32768 covers every value from -32768 to 32767; back starts at 12345, so any sample left
    // unwritten would show in the comparison.
    for (int i = 0; i < 65536; ++i) original[i] = static_cast<short>(i - 32768);
    std::vector<float> floats(original.size());
    std::vector<short> back(original.size(), 12345);

    AudioBuffer<short> source(1, 65536, 48000, original.data());
    AudioBuffer<float> middle(1, 65536, 48000, floats.data());
    AudioBuffer<short> destination(1, 65536, 48000, back.data());
    sonoloom::shortIntToFloat(source, middle);
    sonoloom::floatToShortInt(middle, destination);

    EXPECT_EQ(back, original);
    EXPECT_FLOAT_EQ(floats.front(), -1.0f);
    EXPECT_FLOAT_EQ(floats[32768], 0.0f);
    // With the 1/32768 scale, -32768 becomes -1.0 exactly but 32767 stops just below +1.0.
    EXPECT_FLOAT_EQ(floats.back(), 32767.0f / 32768.0f);
}

TEST(AudioConversion, FloatToShortRoundsSaturatesAndZeroesNaN) {
    struct Case {
        float input;
        short expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Each input is a sample value divided by 32768. For example, 1.5 ties and goes to 2, -2.5
    // goes to -2, and 1.0 scales to 32768, which saturates to 32767.
    const std::vector<Case> cases = {
        {0.0f, 0},
        {0.5f / 32768.0f * 1.2f, 1},  // 0.6 rounds up
        {-0.4f / 32768.0f, 0},        // -0.4 rounds to zero
        {-1.6f / 32768.0f, -2},
        {0.5f / 32768.0f, 0},  // ties go to the even neighbour
        {1.5f / 32768.0f, 2},
        {-2.5f / 32768.0f, -2},
        {32766.5f / 32768.0f, 32766},
        {1.0f, 32767},  // 32768 saturates
        {-1.0f, -32768},
        {3.5f, 32767},
        {-7.0f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::max(), 32767},
    };
    for (const Case& c : cases) {
        float in = c.input;
        short out = 999;
        AudioBuffer<float> source(1, 1, 48000, &in);
        AudioBuffer<short> destination(1, 1, 48000, &out);
        sonoloom::floatToShortInt(source, destination);
        EXPECT_EQ(out, c.expected) << "input " << c.input;
    }
}

TEST(AudioConversion, ConvertsOnlyTheCommonChannelsAndFrames) {
    // Two planar channels of 4 frames into one channel of 3 frames: the rest stays untouched.
    std::vector<float> in = {0.5f, 0.25f, -0.5f, 0.75f, 0.1f, 0.1f, 0.1f, 0.1f};
    // Only source channel 0, frames 0 to 2, is converted: 0.5, 0.25 and -0.5 times 32768 give
    // 16384, 8192 and -16384. The fourth 7 and channel 1 are left untouched.
    std::vector<short> out = {7, 7, 7, 7};
    AudioBuffer<float> source(2, 4, 48000, in.data());
    AudioBuffer<short> destination(1, 3, 48000, out.data());
    sonoloom::floatToShortInt(source, destination);
    EXPECT_EQ(out, (std::vector<short>{16384, 8192, -16384, 7}));
}

TEST(AudioConversion, PlanarChannelsStartAtMultiplesOfTheFrameCount) {
    std::vector<short> samples = {1, 2, 3, 4, 5, 6};
    AudioBuffer<short> buffer(2, 3, 16000, samples.data());
    // Channel 1 begins at index 1 x 3 frames = 3, so its first sample is 4.
    EXPECT_EQ(buffer.getSample(1, 0), 4);
    EXPECT_EQ(buffer.getReadPointer(1), samples.data() + 3);
    buffer.setSample(1, 2, 60);
    EXPECT_EQ(samples[5], 60);
    EXPECT_EQ(buffer.getSampleRate(), 16000u);
}
