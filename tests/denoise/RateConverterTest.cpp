/*
 * Exercises RateConverter with a 440 Hz tone: conversion tests check that the output length is the
 * input length scaled by the rate ratio, that the middle of the output matches the tone at the new
 * rate, and that the interleaved calls give exactly the planar samples. Input is fed in slices of
 * a whole buffer (offset plus frame count), and flush is called once after the last slice. Misuse
 * tests check that a bad rate, a wrong channel count or an out-of-range frame span throws
 * DenoiseError with the expected code and message text.
 */
#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/RateConverter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One conversion run. With piece 4800 the 48000-frame case takes ten calls, piece 1 feeds a single
// frame per call, and piece equal to frames feeds everything at once.
struct ConversionCase {
    const char* name;
    double from;
    double to;
    unsigned channels;
    std::size_t frames;
    std::size_t piece;  // frames fed at a time
};

// GoogleTest calls this to print a parameter, so failure messages show the row's name instead of
// its raw bytes.
void PrintTo(const ConversionCase& row, std::ostream* stream) {
    *stream << row.name;
}

class RateConverterTest : public ::testing::TestWithParam<ConversionCase> {};

// A 440 Hz tone, channel c at amplitude 0.1 * (c + 1), so that a swapped channel shows.
RateConverter::Channels tone(double rate, unsigned channels, std::size_t frames) {
    // Frames start at zero and every sample is overwritten below.
    RateConverter::Channels audio(channels, std::vector<float>(frames));
    for (unsigned c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            // i / rate is the sample's time in seconds, so the same tone is sampled at whatever
            // rate is asked for; the amplitudes are 0.1, 0.2 and 0.3 for channels 0 to 2.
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
        // The min shortens the last slice when frames is not a multiple of piece; the test relies
        // on output growing across calls, since only the final size is checked.
        converter.process(input, offset, std::min(row.piece, row.frames - offset), output);
    }
    converter.flush(output);

    // The expected lengths are 48000 * 44100 / 48000 = 44100, 16000 * 48000 / 16000 = 48000 and
    // 24000 * 8000 / 48000 = 4000.
    const auto expected =
        static_cast<std::size_t>(std::lround(static_cast<double>(row.frames) * row.to / row.from));
    const RateConverter::Channels reference = tone(row.to, row.channels, expected);
    for (unsigned c = 0; c < row.channels; ++c) {
        ASSERT_EQ(output[c].size(), expected) << "channel " << c;
        // Away from the ends, where the filter starts and stops, the tone is the tone at the new
        // rate: the delay is compensated.
        double worst = 0.0;
        // Only the middle half is compared: for 44100 frames that is samples 11025 to 33074.
        for (std::size_t i = expected / 4; i < expected * 3 / 4; ++i) {
            worst = std::max(worst, std::fabs(double{output[c][i]} - reference[c][i]));
        }
        // 1e-3 is small next to the tone's peaks of 0.1 to 0.3.
        EXPECT_LT(worst, 1e-3) << "channel " << c;
    }
}

// The interleaved calls are the planar ones with the samples laid out frame by frame: the same
// samples, in every channel's place, however the pieces are cut.
TEST_P(RateConverterTest, InterleavedGivesThePlanarSamplesFrameByFrame) {
    const ConversionCase& row = GetParam();
    const RateConverter::Channels input = tone(row.from, row.channels, row.frames);
    RateConverter planarConverter(row.from, row.to, row.channels);
    RateConverter::Channels planar(row.channels);
    // The whole input in one planar call is the reference the interleaved slices must reproduce.
    planarConverter.process(input, 0, row.frames, planar);
    planarConverter.flush(planar);

    std::vector<float> interleavedInput(row.frames * row.channels);
    for (unsigned c = 0; c < row.channels; ++c) {
        for (std::size_t i = 0; i < row.frames; ++i) {
            // Sample c of frame i sits at i * channels + c: in stereo, frame 3 of channel 1 is at
            // index 7.
            interleavedInput[i * row.channels + c] = input[c][i];
        }
    }
    RateConverter converter(row.from, row.to, row.channels);
    // The leading -1 must survive, which shows the interleaved calls append rather than replace.
    std::vector<float> interleaved{-1.0f};  // appended to, not replaced
    for (std::size_t offset = 0; offset < row.frames; offset += row.piece) {
        // The pointer advances by offset * channels because each frame holds one sample per
        // channel.
        converter.processInterleaved(interleavedInput.data() + offset * row.channels,
                                     std::min(row.piece, row.frames - offset), interleaved);
    }
    converter.flushInterleaved(interleaved);

    ASSERT_EQ(interleaved.size(), 1 + planar[0].size() * row.channels);
    EXPECT_EQ(interleaved[0], -1.0f);
    std::size_t differing = 0;
    for (unsigned c = 0; c < row.channels; ++c) {
        for (std::size_t i = 0; i < planar[c].size(); ++i) {
            // Mismatches are counted with exact float equality, so any difference at all fails
            // without stopping at the first one.
            differing += interleaved[1 + i * row.channels + c] != planar[c][i] ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateConverterTest,
    ::testing::Values(ConversionCase{"Down48To44k1Stereo", 48000, 44100, 2, 48000, 4800},
                      ConversionCase{"Up16To48Mono", 16000, 48000, 1, 16000, 1},
                      ConversionCase{"Down48To8ThreeChannelsWhole", 48000, 8000, 3, 24000, 24000}),
    [](const auto& info) { return std::string(info.param.name); });

// FAIL only runs if the constructor returns; an exception of another type is not caught here and
// GoogleTest reports it as a failure.
TEST(RateConverterRefusalTest, ARateThatCannotBeConvertedIsARateError) {
    try {
        RateConverter converter(0.0, 48000.0, 1);
        FAIL() << "made a converter from 0 Hz";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::InvalidSampleRate) << error.what();
    }
}

struct MisuseCase {
    const char* name;
    unsigned declared;   // channels the converter is made for
    unsigned inputs;     // channels of the input
    unsigned outputs;    // channels of the output
    std::size_t length;  // frames of every input channel
    std::size_t offset;
    std::size_t frames;
    bool flush;  // flush() instead of process()
    ErrorCode code;
    const char* message;  // part of what the error says
};

void PrintTo(const MisuseCase& row, std::ostream* stream) {
    *stream << row.name;
}

class RateConverterMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

// A caller's mistake is a DenoiseError that says what is wrong, never a crash or a read past the
// caller's buffers.
TEST_P(RateConverterMisuseTest, IsARefusalThatSaysWhatIsWrong) {
    const MisuseCase& row = GetParam();
    try {
        // The rates are fixed at 48000 to 16000, so only the channel counts and the frame span
        // vary between rows.
        RateConverter converter(48000.0, 16000.0, row.declared);
        RateConverter::Channels input(row.inputs, std::vector<float>(row.length, 0.25f));
        RateConverter::Channels output(row.outputs);
        // Flush is given only an output, so a flush row can only fail on the output channel count.
        if (row.flush) {
            converter.flush(output);
        } else {
            converter.process(input, row.offset, row.frames, output);
        }
        FAIL() << "accepted";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), row.code) << error.what();
        // The message must contain the row's fragment, so it names the count or span that is
        // wrong.
        EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos) << error.what();
    }
}

// In the last row 10 + (SIZE_MAX - 5) wraps to 4 in size_t, so a check of offset + frames against
// the length alone would accept it; the refusal must still name the 480 frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, RateConverterMisuseTest,
    ::testing::Values(MisuseCase{"NoChannels", 0, 0, 0, 480, 0, 480, false,
                                 ErrorCode::InvalidChannelCount, "0 channels"},
                      MisuseCase{"InputWithFewerChannels", 2, 1, 2, 480, 0, 480, false,
                                 ErrorCode::InvalidChannelCount, "input has 1"},
                      MisuseCase{"InputWithMoreChannels", 1, 2, 1, 480, 0, 480, false,
                                 ErrorCode::InvalidChannelCount, "input has 2"},
                      MisuseCase{"OutputWithFewerChannels", 2, 2, 1, 480, 0, 480, false,
                                 ErrorCode::InvalidChannelCount, "output has 1"},
                      MisuseCase{"FlushIntoFewerChannels", 3, 3, 2, 480, 0, 480, true,
                                 ErrorCode::InvalidChannelCount, "output has 2"},
                      MisuseCase{"OffsetPastTheEnd", 1, 1, 1, 480, 481, 0, false,
                                 ErrorCode::InvalidFrameRange, "frames 481 to 481"},
                      MisuseCase{"FramesPastTheEnd", 2, 2, 2, 480, 400, 100, false,
                                 ErrorCode::InvalidFrameRange, "frames 400 to 500"},
                      MisuseCase{"OffsetAndFramesWrappingAround", 1, 1, 1, 480, 10, SIZE_MAX - 5,
                                 false, ErrorCode::InvalidFrameRange, "480 frames"}),
    [](const auto& info) { return std::string(info.param.name); });

// The edges that are no misuse: an empty call at the very end, and the whole input at once.
TEST(RateConverterRangeTest, TheEndOfTheInputIsStillInRange) {
    RateConverter converter(48000.0, 16000.0, 2);
    const RateConverter::Channels input(2, std::vector<float>(480, 0.25f));
    RateConverter::Channels output(2);
    converter.process(input, 0, 480, output);
    // An offset equal to the length with zero frames is allowed; at 48000 to 16000, 480 frames
    // come out as 160.
    converter.process(input, 480, 0, output);
    converter.flush(output);
    EXPECT_EQ(output[0].size(), 160u);
    EXPECT_EQ(output[1].size(), 160u);
}

}  // namespace
}  // namespace sonoloom::denoise::test
