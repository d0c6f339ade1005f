/*
 * Table-driven test of VoiceGate. Each row feeds 40 blocks of voice or no-voice flags to advance()
 * and collects the blocks it reports open, shifted back by the row's lookback. It then compares
 * that list with the row's expected blocks. The rows cover zero hold and lookback, a small hold
 * and lookback around one voiced block, and hold or lookback values at or near the top of size_t's
 * range.
 */
#include "pipeline/VoiceGate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace sonoloom::denoise::test {
namespace {

// The largest size_t, used as a hold or a lookback so the gate's counts sit at the very top of
// their range.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
// What a hold of 1e20 ms once became on its way from milliseconds to blocks.
constexpr std::size_t kHalfRange = std::size_t{1} << 63;

struct GateCase {
    const char* name;
    std::size_t hold;
    std::size_t lookback;
    std::vector<int> voicedBlocks;  // the blocks with voice, in order
    std::vector<int> openBlocks;    // the blocks advance() reports open, of the first 40
};

// Lets GoogleTest print a row by its name rather than as raw bytes when a case fails.
void PrintTo(const GateCase& row, std::ostream* stream) {
    *stream << row.name;
}

// Inclusive at both ends, and empty when first > last; range(7, 12) gives the six blocks 7, 8, 9,
// 10, 11, 12.
std::vector<int> range(int first, int last) {
    std::vector<int> blocks;
    for (int block = first; block <= last; ++block) {
        blocks.push_back(block);
    }
    return blocks;
}

class VoiceGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(VoiceGateTest, OpensAroundVoiceOnlyWhateverTheHoldAndLookback) {
    const GateCase& row = GetParam();
    VoiceGate gate(row.hold, row.lookback, 240, 2400);
    std::vector<int> open;
    std::size_t nextVoiced = 0;
    // voicedBlocks must be ascending: only the next unmatched entry is compared with n, so an
    // entry that is out of order is never reached.
    for (int n = 0; n < 40; ++n) {
        const bool voice =
            nextVoiced < row.voicedBlocks.size() && row.voicedBlocks[nextVoiced] == n;
        nextVoiced += voice ? 1 : 0;
        // advance() answers for block n - lookback.
        if (gate.advance(voice)) {
            // With lookback 3, the answer given at n = 3 is for block 0, and the first three calls
            // answer for blocks before the stream.
            open.push_back(n - static_cast<int>(row.lookback));
        }
    }
    EXPECT_EQ(open, row.openBlocks);
}

// First row: voice at block 10 with lookback 3 and hold 2 opens blocks 7 to 12, that is three
// blocks ahead of the voice and two after it.
const GateCase kGateCases[] = {
    {"HoldAndLookbackAroundOneVoicedBlock", 2, 3, {10}, range(7, 12)},
    {"NoHoldNoLookback", 0, 0, {5, 6}, {5, 6}},
    {"NoiseStaysClosedUnderTheLongestHold", kHuge, 0, {}, {}},
    {"NoiseStaysClosedUnderHalfTheCounterRange", kHalfRange, 0, {}, {}},
    {"TheLongestHoldKeepsItOpenAfterVoice", kHuge, 0, {3}, range(3, 39)},
    {"HalfTheCounterRangeOpensNoEarlierThanVoice", kHalfRange, 0, {20}, range(20, 39)},
    {"ALookbackBeyondTheStreamGivesNoBlockYet", kHuge, kHuge, {0, 1, 2}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceGateTest, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::denoise::test
