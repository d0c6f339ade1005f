/*
 * Exercises the host's bus plumbing: AudioBus::copyFrom, AudioBusFormat matching and printing, and
 * the way SingleBusAudioProcessorNode's list-level setBusFormats and process gate calls into a
 * subclass. RecordingNode counts the per-bus calls it receives and copies input to output, so each
 * test can tell whether the base class passed a call through or refused it. A format pair must be
 * accepted before any block is processed, and a block whose shape differs from that pair never
 * reaches the subclass.
 */
#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <gtest/gtest.h>

#include <vector>

#include "support/LogCapture.h"

using namespace sonoloom;
using sonoloom::test::LogCapture;

TEST(AudioBus, CopyFromCopiesTheOverlapAndReportsShapeMatch) {
    std::vector<float> source = {1, 2, 3, 4, 5, 6};  // 2 channels x 3 frames
    std::vector<float> target(4, 0.0f);              // 2 channels x 2 frames
    AudioBuffer<float> sourceBuffer(2, 3, 48000, source.data());
    AudioBuffer<float> targetBuffer(2, 2, 48000, target.data());
    AudioBus from{&sourceBuffer};
    AudioBus to{&targetBuffer};

    // The buffers are planar: the source is 2 channels x 3 frames and the target 2 x 2. Only the
    // first two frames of each channel are copied, {1,2} and {4,5}, and the result is false
    // because the shapes differ.
    EXPECT_FALSE(to.copyFrom(from));
    EXPECT_EQ(target, (std::vector<float>{1, 2, 4, 5}));

    std::vector<float> same(6, 0.0f);
    AudioBuffer<float> sameBuffer(2, 3, 48000, same.data());
    AudioBus sameBus{&sameBuffer};
    EXPECT_TRUE(sameBus.copyFrom(from));
    EXPECT_EQ(same, source);

    // A bus over a null buffer fails on either side of the copy.
    AudioBus empty{nullptr};
    EXPECT_FALSE(empty.copyFrom(from));
    EXPECT_FALSE(to.copyFrom(empty));
}

TEST(AudioBusFormat, MatchesOnlyIdenticalFormatsAndPrintsReadably) {
    const AudioBusFormat mono{48000, 1, 480};
    EXPECT_TRUE(AudioBusFormat::matchBusFormats(mono, AudioBusFormat{48000, 1, 480}));
    EXPECT_FALSE(AudioBusFormat::matchBusFormats(mono, AudioBusFormat{44100, 1, 480}));
    EXPECT_FALSE(AudioBusFormat::matchBusFormats(mono, AudioBusFormat{48000, 2, 480}));
    EXPECT_FALSE(AudioBusFormat::matchBusFormats(mono, AudioBusFormat{48000, 1, 512}));
    EXPECT_EQ(mono.toString(), "48000 Hz, 1 ch, 480 frames");
}

namespace {

// Records what the host base hands to the subclass.
class RecordingNode : public SingleBusAudioProcessorNode {
public:
    using SingleBusAudioProcessorNode::process;

    // When false, this lets a test make the node refuse a renegotiation.
    bool accept = true;
    int formatCalls = 0;
    int processCalls = 0;

    // Counts only the calls the base class passes through, so a count of zero proves the base
    // rejected a list itself.
    bool setBusFormat(AudioBusFormat& input, AudioBusFormat& output) override {
        ++formatCalls;
        return accept && AudioBusFormat::matchBusFormats(input, output);
    }
    bool process(AudioBus& input, AudioBus& output) noexcept override {
        ++processCalls;
        output.copyFrom(input);
        return true;
    }
};

struct Block {
    explicit Block(std::uint32_t channels = 1, std::uint32_t frames = 480,
                   std::uint32_t rate = 48000)
        : samples(channels * frames, 0.5f), buffer(channels, frames, rate, samples.data()) {}
    std::vector<float> samples;
    AudioBuffer<float> buffer;
};

}  // namespace

TEST(SingleBusAudioProcessorNode, NegotiatesExactlyOneFormatPair) {
    LogCapture log;
    RecordingNode node;
    AudioBusFormatList one{{48000, 1, 480}};
    AudioBusFormatList two{{48000, 1, 480}, {48000, 1, 480}};
    AudioBusFormatList none;

    // Two input formats, or no output format, are rejected by the base class before setBusFormat
    // runs, and each logs one error.
    EXPECT_FALSE(node.setBusFormats(two, one));
    EXPECT_FALSE(node.setBusFormats(one, none));
    EXPECT_EQ(node.formatCalls, 0);
    EXPECT_EQ(log.errors().size(), 2u);

    EXPECT_TRUE(node.setBusFormats(one, one));
    EXPECT_TRUE(node.hasAcceptedFormats());
    EXPECT_EQ(node.getAcceptedInputFormat(), (AudioBusFormat{48000, 1, 480}));

    // A refused renegotiation forgets the previous pair.
    node.accept = false;
    EXPECT_FALSE(node.setBusFormats(one, one));
    EXPECT_FALSE(node.hasAcceptedFormats());
}

TEST(SingleBusAudioProcessorNode, ProcessesOnlyBusesInTheAcceptedFormat) {
    RecordingNode node;
    Block in, out;
    AudioBusList inputs{AudioBus{&in.buffer}};
    AudioBusList outputs{AudioBus{&out.buffer}};

    // With no accepted pair, process returns false without calling the subclass.
    EXPECT_FALSE(node.process(inputs, outputs)) << "nothing negotiated yet";

    AudioBusFormatList formats{{48000, 1, 480}};
    ASSERT_TRUE(node.setBusFormats(formats, formats));
    EXPECT_TRUE(node.process(inputs, outputs));
    EXPECT_EQ(node.processCalls, 1);

    Block stereo(2), shortBlock(1, 479), otherRate(1, 480, 44100);
    struct Case {
        const char* name;
        AudioBusList inputs;
        AudioBusList outputs;
    };
    const std::vector<Case> refused = {
        {"no input", {}, {AudioBus{&out.buffer}}},
        {"two outputs", {AudioBus{&in.buffer}}, {AudioBus{&out.buffer}, AudioBus{&out.buffer}}},
        {"null buffer", {AudioBus{nullptr}}, {AudioBus{&out.buffer}}},
        {"stereo input", {AudioBus{&stereo.buffer}}, {AudioBus{&out.buffer}}},
        {"short output", {AudioBus{&in.buffer}}, {AudioBus{&shortBlock.buffer}}},
        {"other rate", {AudioBus{&otherRate.buffer}}, {AudioBus{&out.buffer}}},
    };
    // Each case differs from the accepted 48000 Hz, 1 channel, 480 frame pair in bus count, a null
    // buffer, channels, frames or rate.
    for (Case c : refused) {
        EXPECT_FALSE(node.process(c.inputs, c.outputs)) << c.name;
    }
    EXPECT_EQ(node.processCalls, 1) << "the subclass must never see a refused block";
}

TEST(AudioNode, ReportsItsBusesAndFallsBackToTheObjectTypeForItsName) {
    RecordingNode node;
    EXPECT_EQ(node.getNumberOfInputs(), 1u);
    EXPECT_EQ(node.getNumberOfOutputs(), 1u);
    // With no type identity set, the display name falls back to the object type, "node".
    EXPECT_EQ(node.getDisplayName(), "node");
    node.setTypeIdentity("Test.Recorder", "Recorder");
    EXPECT_EQ(node.getDisplayName(), "Recorder");
    EXPECT_EQ(node.getNodeType(), "Test.Recorder");
}
