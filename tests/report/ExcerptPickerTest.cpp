#include "report/ExcerptPicker.h"

#include <gtest/gtest.h>

#include <ostream>

namespace sonoloom::tools::denoise {
namespace {

struct PickCase {
    const char* name;
    std::vector<float> voiceActivity;  // per 10 ms block
    std::uint64_t totalFrames;         // at 1000 Hz, so a block is 10 frames
    double seconds;
    std::uint64_t firstFrame;
    std::uint64_t frames;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const PickCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<float> blocks(std::initializer_list<std::pair<std::size_t, float>> runs) {
    std::vector<float> result;
    for (const auto& [count, value] : runs) {
        result.insert(result.end(), count, value);
    }
    return result;
}

class ExcerptPickerTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(ExcerptPickerTest, PicksTheStretchWithTheMostSpeech) {
    const PickCase& c = GetParam();
    const ExcerptPicker::Excerpt excerpt =
        ExcerptPicker::pick(c.voiceActivity, 0.01, c.totalFrames, 1000.0, c.seconds);
    EXPECT_EQ(excerpt.firstFrame, c.firstFrame);
    EXPECT_EQ(excerpt.frames, c.frames);
    EXPECT_LE(excerpt.firstFrame + excerpt.frames, c.totalFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcerptPickerTest,
    ::testing::Values(
        // 10 s of file, 2 s wanted.
        PickCase{"NoVoiceActivityTakesTheStart", {}, 10000, 2.0, 0, 2000},
        PickCase{"SpeechInTheMiddle", blocks({{500, 0.0f}, {200, 0.9f}, {300, 0.0f}}), 10000, 2.0,
                 5000, 2000},
        PickCase{"SpeechAtTheEnd", blocks({{800, 0.1f}, {200, 0.8f}}), 10000, 2.0, 8000, 2000},
        PickCase{"LongerSpeechTakesItsEarliestWindow",
                 blocks({{300, 0.0f}, {500, 0.9f}, {200, 0.0f}}), 10000, 2.0, 3000, 2000},
        PickCase{"MoreSpeechBeatsAnEarlierBurst",
                 blocks({{100, 0.0f}, {50, 1.0f}, {350, 0.0f}, {150, 0.9f}, {350, 0.0f}}), 10000,
                 2.0, 4500, 2000},
        PickCase{"FileShorterThanTheExcerptIsTakenWhole", blocks({{150, 0.9f}}), 1500, 2.0, 0,
                 1500},
        // Blocks past the end of the file (the flushed tail) never pull the excerpt out of it.
        PickCase{"BlocksPastTheEndAreIgnored",
                 blocks({{400, 0.0f}, {50, 0.5f}, {50, 0.0f}, {600, 1.0f}}), 5000, 2.0, 2500,
                 2000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonoloom::tools::denoise
