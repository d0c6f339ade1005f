#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/RateConverter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct ConversionCase {
    const char* name;
    double from;
    double to;
    unsigned channels;
    std::size_t frames;
    std::size_t piece;  // frames fed at a time
};

void PrintTo(const ConversionCase& row, std::ostream* stream) {
    *stream << row.name;
}

class RateConverterTest : public ::testing::TestWithParam<ConversionCase> {};

// A 440 Hz tone, channel c at amplitude 0.1 * (c + 1), so that a swapped channel shows.
RateConverter::Channels tone(double rate, unsigned channels, std::size_t frames) {
    RateConverter::Channels audio(channels, std::vector<float>(frames));
    for (unsigned c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            audio[c][i] = static_cast<float>(
                0.1 * (c + 1) * std::sin(2 * kPi * 440 * static_cast<double>(i) / rate));
        }
    }
    return audio;
}

TEST_P(RateConverterTest, GivesTheRoundedLengthAndTheSameToneInEveryChannel) {
    const ConversionCase& row = GetParam();
    const RateConverter::Channels input = tone(row.from, row.channels, row.frames);
    RateConverter converter(row.from, row.to, row.channels);
    RateConverter::Channels output(row.channels);
    for (std::size_t offset = 0; offset < row.frames; offset += row.piece) {
        converter.process(input, offset, std::min(row.piece, row.frames - offset), output);
    }
    converter.flush(output);

    const auto expected =
        static_cast<std::size_t>(std::lround(static_cast<double>(row.frames) * row.to / row.from));
    const RateConverter::Channels reference = tone(row.to, row.channels, expected);
    for (unsigned c = 0; c < row.channels; ++c) {
        ASSERT_EQ(output[c].size(), expected) << "channel " << c;
        // Away from the ends, where the filter starts and stops, the tone is the tone at the new
        // rate: the delay is compensated.
        double worst = 0.0;
        for (std::size_t i = expected / 4; i < expected * 3 / 4; ++i) {
            worst = std::max(worst, std::fabs(double{output[c][i]} - reference[c][i]));
        }
        EXPECT_LT(worst, 1e-3) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateConverterTest,
    ::testing::Values(ConversionCase{"Down48To44k1Stereo", 48000, 44100, 2, 48000, 4800},
                      ConversionCase{"Up16To48Mono", 16000, 48000, 1, 16000, 1},
                      ConversionCase{"Down48To8ThreeChannelsWhole", 48000, 8000, 3, 24000, 24000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RateConverterRefusalTest, ARateThatCannotBeConvertedIsARateError) {
    try {
        RateConverter converter(0.0, 48000.0, 1);
        FAIL() << "made a converter from 0 Hz";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::InvalidSampleRate) << error.what();
    }
}

}  // namespace
}  // namespace sonoloom::denoise::test
