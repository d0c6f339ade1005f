/*
 * These tests check SpectrogramBuilder, which takes per-channel float chunks through push, is
 * closed with finish, and then exposes a grid of power values by column and frequency bin. The
 * helpers convert a bin's power to decibels and find each column's loudest bin. The tests check
 * level calibration at a bin-centred frequency, that any chunking gives bit-identical columns,
 * that column count and coverage stay bounded over very different lengths with or without
 * expectedFrames, that a firstFrame and endFrame range keeps only its stretch, and that channels
 * are averaged into mono.
 */
#include "report/SpectrogramBuilder.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace sonoloom::tools::denoise {
namespace {

using test::pushInPieces;
using test::toneInNoise;

// The frequency is rounded to the nearest bin. The 1e-30 floor makes zero power read about -300 dB
// instead of minus infinity.
double levelDb(const SpectrogramBuilder& builder, std::size_t column, double hz) {
    const auto bin = static_cast<std::size_t>(std::lround(hz / builder.getBinHz()));
    return 10.0 * std::log10(builder.getPower(column, bin) + 1e-30);
}

// Because the comparison is strict, a tie keeps the lower bin.
std::size_t loudestBin(const SpectrogramBuilder& builder, std::size_t column) {
    std::size_t best = 0;
    for (std::size_t bin = 1; bin < builder.getBinCount(); ++bin) {
        if (builder.getPower(column, bin) > builder.getPower(column, best)) {
            best = bin;
        }
    }
    return best;
}

TEST(SpectrogramBuilderTest, FullScaleSineReadsZeroDbAtItsFrequency) {
    SpectrogramBuilder::Settings settings;
    settings.sampleRate = 48000.0;
    settings.maxColumns = 100;
    SpectrogramBuilder builder(settings);
    // A bin-centred frequency, so the Hann window's scalloping does not enter.
    const double hz = 40 * builder.getBinHz();
    // One second of a full-scale tone at 48 kHz, pushed in pieces of 4800 frames.
    pushInPieces(toneInNoise(hz, 1.0, 0.0, 48000, 48000.0, 1), {4800},
                 [&](const auto& chunk, std::size_t frames) { builder.push(chunk, frames); });
    builder.finish();
    const std::size_t middle = builder.getColumnCount() / 2;
    EXPECT_NEAR(levelDb(builder, middle, hz), 0.0, 0.1);
    // Nothing was put at four times the frequency, so that bin must be more than 60 dB down, which
    // bounds the window's leakage.
    EXPECT_LT(levelDb(builder, middle, 4 * hz), -60.0);
}

TEST(SpectrogramBuilderTest, PiecesOfAnySizeGiveTheSameColumns) {
    const std::vector<float> signal = toneInNoise(1000.0, 0.5, 0.1, 30000, 16000.0, 7);
    SpectrogramBuilder::Settings settings;
    settings.sampleRate = 16000.0;
    settings.maxColumns = 64;
    SpectrogramBuilder whole(settings);
    SpectrogramBuilder pieces(settings);
    pushInPieces(signal, {signal.size()},
                 [&](const auto& chunk, std::size_t frames) { whole.push(chunk, frames); });
    // Uneven piece sizes must produce exactly the same floats as one big push. Any buffering that
    // depended on chunk boundaries would fail the ASSERT_EQ.
    pushInPieces(signal, {1, 333, 4800, 17},
                 [&](const auto& chunk, std::size_t frames) { pieces.push(chunk, frames); });
    whole.finish();
    pieces.finish();
    ASSERT_EQ(whole.getColumnCount(), pieces.getColumnCount());
    for (std::size_t column = 0; column < whole.getColumnCount(); ++column) {
        for (std::size_t bin = 0; bin < whole.getBinCount(); ++bin) {
            ASSERT_EQ(whole.getPower(column, bin), pieces.getPower(column, bin))
                << "column " << column << ", bin " << bin;
        }
    }
}

// announced says whether expectedFrames is set before the stream starts.
struct LengthCase {
    const char* name;
    std::uint64_t frames;
    bool announced;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << c.name;
}

class SpectrogramBuilderLengthTest : public ::testing::TestWithParam<LengthCase> {};

// Whatever the length, the columns stay within the bound, cover the whole stream, and each one
// holds at least one FFT frame; a rising tone shows that they stay in time order.
TEST_P(SpectrogramBuilderLengthTest, ColumnsStayBoundedAndCoverTheStreamInOrder) {
    const LengthCase& c = GetParam();
    constexpr double kRate = 8000.0;
    SpectrogramBuilder::Settings settings;
    settings.sampleRate = kRate;
    settings.maxColumns = 200;
    if (c.announced) {
        settings.expectedFrames = c.frames;
    }
    SpectrogramBuilder builder(settings);
    // A tone rising from 100 Hz to 3900 Hz over the stream, in pieces of 4800 frames.
    std::vector<std::vector<float>> chunk(1, std::vector<float>(4800));
    double phase = 0.0;
    for (std::uint64_t done = 0; done < c.frames;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(4800, c.frames - done));
        for (std::size_t i = 0; i < size; ++i) {
            const double hz =
                100.0 + 3800.0 * static_cast<double>(done + i) / static_cast<double>(c.frames);
            // Accumulating the phase keeps the rising tone continuous as its frequency changes
            // from sample to sample.
            phase += 2.0 * M_PI * hz / kRate;
            chunk[0][i] = static_cast<float>(0.5 * std::sin(phase));
        }
        builder.push(chunk, size);
        done += size;
    }
    builder.finish();

    const std::size_t columns = builder.getColumnCount();
    EXPECT_LE(columns, settings.maxColumns);
    // Together with the next check, this means the columns cover every frame and one column fewer
    // would not.
    EXPECT_GE(columns * builder.getColumnFrames(), c.frames);
    EXPECT_LT((columns - 1) * builder.getColumnFrames(), c.frames);
    // With the length known at the start and at least 200 FFT sizes of frames, at least 180 of the
    // 200 columns must be used. Otherwise, more than 200 FFT sizes must still fill at least 100.
    if (c.announced && c.frames >= settings.maxColumns * builder.getFftSize()) {
        // Sized for the length at the start: nearly every column is used.
        EXPECT_GE(columns, settings.maxColumns * 9 / 10);
    } else if (c.frames > 200 * builder.getFftSize()) {
        EXPECT_GE(columns, settings.maxColumns / 2);
    }
    std::size_t previous = 0;
    for (std::size_t column = 0; column < columns; ++column) {
        const std::size_t bin = loudestBin(builder, column);
        EXPECT_GT(builder.getPower(column, bin), 0.0f) << "empty column " << column;
        // Neighbouring columns may share a bin; a bin further down means the order is broken.
        EXPECT_GE(bin + 1, previous) << "column " << column;
        previous = bin;
    }
}

// The lengths run from a single frame and less than one window up to ten minutes at 8 kHz, or
// 4,800,000 frames, plus an odd length that fits no power of two.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SpectrogramBuilderLengthTest,
    ::testing::Values(LengthCase{"OneFrame", 1, false}, LengthCase{"ShorterThanAWindow", 100, true},
                      LengthCase{"OneSecond", 8000, false},
                      LengthCase{"TenMinutesUnannounced", 8000 * 600, false},
                      LengthCase{"TenMinutesAnnounced", 8000 * 600, true},
                      LengthCase{"OddLengthUnannounced", 8000 * 37 + 11, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrogramBuilderTest, RangeKeepsOnlyItsStretch) {
    constexpr double kRate = 16000.0;
    // 500 Hz for the first second, 2 kHz for the second, 500 Hz again for the third.
    std::vector<float> signal;
    for (const double hz : {500.0, 2000.0, 500.0}) {
        const std::vector<float> part = toneInNoise(hz, 0.5, 0.0, 16000, kRate, 3);
        signal.insert(signal.end(), part.begin(), part.end());
    }
    SpectrogramBuilder::Settings settings;
    settings.sampleRate = kRate;
    settings.maxColumns = 50;
    settings.expectedFrames = signal.size();
    // The range from 18000 to 30000 lies inside the 2 kHz second, which spans frames 16000 to
    // 32000, with a 2000-frame margin at each end.
    settings.firstFrame = 16000 + 2000;
    settings.endFrame = 32000 - 2000;
    SpectrogramBuilder builder(settings);
    pushInPieces(signal, {4800},
                 [&](const auto& chunk, std::size_t frames) { builder.push(chunk, frames); });
    builder.finish();
    // 30000 - 18000 = 12000 frames are kept.
    EXPECT_EQ(builder.getFramesUsed(), 12000u);
    EXPECT_EQ(builder.getFirstFrame(), 18000u);
    ASSERT_GT(builder.getColumnCount(), 0u);
    for (std::size_t column = 0; column < builder.getColumnCount(); ++column) {
        EXPECT_NEAR(static_cast<double>(loudestBin(builder, column)) * builder.getBinHz(), 2000.0,
                    builder.getBinHz())
            << "column " << column;
    }
}

TEST(SpectrogramBuilderTest, ChannelsAreMixedToMono) {
    constexpr double kRate = 48000.0;
    SpectrogramBuilder::Settings settings;
    settings.sampleRate = kRate;
    settings.maxColumns = 20;
    SpectrogramBuilder builder(settings);
    const std::vector<float> low = toneInNoise(300.0, 0.5, 0.0, 24000, kRate, 1);
    const std::vector<float> high = toneInNoise(6000.0, 0.5, 0.0, 24000, kRate, 1);
    // The low tone is on channel 0 and the high tone on channel 1, pushed together as one
    // two-channel chunk.
    builder.push({low, high}, low.size());
    builder.finish();
    const std::size_t middle = builder.getColumnCount() / 2;
    // Each at half its amplitude in the mix: -6 dB below its own -6 dBFS.
    EXPECT_NEAR(levelDb(builder, middle, 300.0), -12.0, 2.0);
    EXPECT_NEAR(levelDb(builder, middle, 6000.0), -12.0, 2.0);
}

}  // namespace
}  // namespace sonoloom::tools::denoise
