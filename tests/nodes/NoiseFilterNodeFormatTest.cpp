/*
 * Offers NoiseFilterNode::setBusFormat a table of input and output formats, each paired with the
 * text its refusal log line must start with. One node takes every offer in turn, so the table's
 * last row checks that earlier refusals leave the node still able to accept. Accepted offers must
 * log nothing, and refused ones a single Error line.
 */
#include "NoiseFilterNode.h"
#include "support/LogCapture.h"

#include <sonoloom/Logger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

// Captures the host log for the duration of a test and restores the default sink afterwards.
class NoiseFilterNodeFormat : public ::testing::Test {
protected:
    sonoloom::test::LogCapture log;
};

// One offer: the trace name, the two formats passed to setBusFormat, and the expected log prefix.
struct FormatCase {
    const char* name;
    AudioBusFormat input;
    AudioBusFormat output;
    // Empty when the offer is accepted.
    std::string leadingText;
};

const std::string kMismatch =
    "[NoiseFilterNode] Input and output bus formats do not match. Input: ";
const std::string kMono = "[NoiseFilterNode] Input bus format must be mono. Input: ";
const std::string kFrames480 = "[NoiseFilterNode] Input bus format must have 480 frames. Input: ";
const std::string kRate48000 =
    "[NoiseFilterNode] Input bus format must have 48000 sample rate. Input: ";

// Each refusal names only the first broken requirement (match, mono, 480 frames, 48000 Hz), with
// the required numbers in its text, and logs exactly one line.
TEST_F(NoiseFilterNodeFormat, AcceptsOnlyMatchingMono480FramesAt48kAndLogsEachRefusalOnce) {
    // Each format is written as {rate, channels, frames}. For example, {44100, 2, 512} breaks
    // mono, frames and rate at once, yet only kMono is expected.
    const FormatCase cases[] = {
        {"accepted", {48000, 1, 480}, {48000, 1, 480}, ""},
        {"output stereo", {48000, 1, 480}, {48000, 2, 480}, kMismatch},
        {"output other rate", {48000, 1, 480}, {44100, 1, 480}, kMismatch},
        {"output other frames", {48000, 1, 480}, {48000, 1, 512}, kMismatch},
        {"mismatch wins over a bad input", {44100, 2, 512}, {48000, 1, 480}, kMismatch},
        {"stereo wins over frames and rate", {44100, 2, 512}, {44100, 2, 512}, kMono},
        {"no channels", {48000, 0, 480}, {48000, 0, 480}, kMono},
        {"frames win over rate", {44100, 1, 512}, {44100, 1, 512}, kFrames480},
        {"frames short", {48000, 1, 479}, {48000, 1, 479}, kFrames480},
        {"no frames", {48000, 1, 0}, {48000, 1, 0}, kFrames480},
        {"rate 44100", {44100, 1, 480}, {44100, 1, 480}, kRate48000},
        {"rate 96000", {96000, 1, 480}, {96000, 1, 480}, kRate48000},
        {"rate 0", {0, 1, 480}, {0, 1, 480}, kRate48000},
        {"accepted after refusals", {48000, 1, 480}, {48000, 1, 480}, ""},
    };
    NoiseFilterNode node;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first means the line count below covers only this offer, not the rows before
        // it.
        log.clear();
        AudioBusFormat input = c.input;
        AudioBusFormat output = c.output;

        // setBusFormat gets mutable copies rather than the table's entries, so the two checks
        // below can see any change it makes to them.
        const bool accepted = node.setBusFormat(input, output);

        EXPECT_EQ(input, c.input) << "the check must not change the offer";
        EXPECT_EQ(output, c.output) << "the check must not change the offer";
        if (c.leadingText.empty()) {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        EXPECT_FALSE(accepted);
        const std::vector<sonoloom::test::LogCapture::Line> lines = log.lines();
        // ASSERT rather than EXPECT, because lines[0] is read next and must exist.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, Logger::Level::Error);
        // The input's and output's string forms both follow the prefix, even when only the input
        // breaks a rule.
        EXPECT_EQ(lines[0].message,
                  c.leadingText + c.input.toString() + ", Output: " + c.output.toString());
    }
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
