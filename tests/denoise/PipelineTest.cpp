// The signal path and the latency measurement, with nodes whose delay the test knows.
#include "FakeNodes.h"
#include "TestAudio.h"
#include "pipeline/ChannelWorkers.h"
#include "pipeline/DenoisePipeline.h"
#include "pipeline/LatencyProbe.h"
#include "signal/DelayFinder.h"
#include "signal/SpeechSynthesizer.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace sonoloom::tools::denoise::test {

// The library's internals, which these tests exercise.
using namespace sonoloom::denoise;

namespace {

// Each call of the returned maker builds a new DelayNode with the same delay and mode, so every
// node the pipeline asks for starts with an empty delay line and zeroed filter state.
NodeChain::NodeMaker delayNodes(std::size_t delay, bool rnnoiseLike = false) {
    return [=]() { return std::make_unique<DelayNode>(delay, rnnoiseLike); };
}

class LatencyProbeTest : public ::testing::TestWithParam<std::size_t> {};

// measure must return the node's delay exactly; the second argument sets the nodes' enabled state,
// so false must give zero even for a large delay.
TEST_P(LatencyProbeTest, FindsTheDelayToTheSample) {
    EXPECT_EQ(LatencyProbe::measure(delayNodes(GetParam()), true), GetParam());
    // RNNoise's high-pass and a moving gain do not pull the estimate.
    EXPECT_EQ(LatencyProbe::measure(delayNodes(GetParam(), true), true), GetParam());
    // Disabled nodes copy: no delay.
    EXPECT_EQ(LatencyProbe::measure(delayNodes(GetParam(), true), false), 0u);
}

// Delays around the 480-sample block the fake node works in (479, 480, 960), odd ones such as 1441
// and 4321, and kMaxDelay, the search distance these tests also hand to DelayFinder; each case is
// named by its delay.
INSTANTIATE_TEST_SUITE_P(Delays, LatencyProbeTest,
                         ::testing::Values(0, 1, 479, 480, 960, 1441, 4321,
                                           LatencyProbe::kMaxDelay),
                         [](const auto& info) { return std::to_string(info.param); });

// find must give no result when the output holds no delayed copy of the probe: here speech from
// another seed, and silence of the probe's length.
TEST(LatencyProbeTest, RefusesAnOutputUnrelatedToTheInput) {
    const std::vector<float> probe = LatencyProbe::makeProbe();
    std::vector<float> unrelated = signal::SpeechSynthesizer::generate(1.0, 48000, 99);
    EXPECT_FALSE(signal::DelayFinder::find(probe, unrelated, LatencyProbe::kMaxDelay));
    EXPECT_FALSE(signal::DelayFinder::find(probe, std::vector<float>(probe.size(), 0.0f),
                                           LatencyProbe::kMaxDelay));
}

// Pushes `input` through a pipeline in pieces of the given sizes, cycling through them.
std::vector<float> runPipeline(DenoisePipeline& pipeline, const std::vector<float>& input,
                               const std::vector<std::size_t>& pieces) {
    // Output gathers across push calls and finish, one vector per channel, and only channel 0 is
    // returned. Example: 47999 frames in pieces {1, 479, 7000} go in as 1, 479, 7000, 1, 479, 7000
    // and so on, with the last piece cut by min to what is left.
    ChannelBuffers output(1);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < input.size(); ++i) {
        const std::size_t count = std::min(pieces[i % pieces.size()], input.size() - offset);
        ChannelBuffers piece{
            std::vector<float>(input.begin() + static_cast<std::ptrdiff_t>(offset),
                               input.begin() + static_cast<std::ptrdiff_t>(offset + count))};
        pipeline.push(piece, count, output);
        offset += count;
    }
    // finish hands out what the pipeline still holds, which for inputs shorter than the delay is
    // all of the output.
    pipeline.finish(output);
    return output[0];
}

// One alignment case: the node's delay, the input length, and the piece sizes runPipeline cycles
// through.
struct AlignmentCase {
    std::size_t delay;
    std::size_t frames;  // input length: whole blocks or not
    std::vector<std::size_t> pieces;
};

class PipelineAlignmentTest : public ::testing::TestWithParam<AlignmentCase> {};

TEST_P(PipelineAlignmentTest,
       AtNodeRateCompensatedOutputIsTheInputAndKeptLatencyIsTheDelayedInput) {
    const AlignmentCase& params = GetParam();
    std::vector<float> input = signal::SpeechSynthesizer::generate(1.0, 48000, 5);
    // resize sets the input to the case's length, such as 47999 frames, one short of a whole
    // number of 480-sample blocks.
    input.resize(params.frames);

    // The latency given to the pipeline matches the node's delay; with the last flag false the
    // test expects output equal to the input sample for sample and of the same length.
    DenoisePipeline compensated(delayNodes(params.delay), 1, 48000, true, nullptr, params.delay,
                                false);
    EXPECT_EQ(runPipeline(compensated, input, params.pieces), input);

    DenoisePipeline kept(delayNodes(params.delay), 1, 48000, true, nullptr, params.delay, true);
    // With the latency kept, the expected output is the input shifted right by the delay,
    // zero-filled in front and cut to the input's length: for delay 960 and 700 frames it is all
    // zeros.
    std::vector<float> delayed(params.frames, 0.0f);
    for (std::size_t i = params.delay; i < params.frames; ++i) {
        delayed[i] = input[i - params.delay];
    }
    EXPECT_EQ(runPipeline(kept, input, params.pieces), delayed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineAlignmentTest,
    ::testing::Values(AlignmentCase{960, 48000, {4800}}, AlignmentCase{960, 47999, {1, 479, 7000}},
                      AlignmentCase{0, 1000, {480}}, AlignmentCase{1234, 30001, {333}},
                      // Shorter than the delay: all of it comes from the flush.
                      AlignmentCase{960, 700, {100}}, AlignmentCase{960, 1, {1}}),
    [](const auto& info) {
        return "Delay" + std::to_string(info.param.delay) + "Frames" +
               std::to_string(info.param.frames);
    });

TEST(PipelineTest, AtOtherRatesAnImpulseComesOutWhereItWentInAndLengthsMatch) {
    for (const double rate : {44100.0, 22050.0, 16000.0, 8000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        // Half a second plus 13 samples keeps lengths uneven; at 44100 Hz that is 22063 samples
        // with the impulse at index 11034.
        std::vector<float> input(static_cast<std::size_t>(rate * 0.5) + 13, 0.0f);
        const std::size_t at = input.size() / 2 + 3;
        input[at] = 1.0f;
        for (const bool keep : {false, true}) {
            DenoisePipeline pipeline(delayNodes(960), 1, rate, true, nullptr, 960, keep);
            const std::vector<float> output = runPipeline(pipeline, input, {1000});
            ASSERT_EQ(output.size(), input.size());
            // max_element gives the first largest sample, taken as where the impulse came out.
            const auto peak = static_cast<std::size_t>(
                std::max_element(output.begin(), output.end()) - output.begin());
            // Kept, the delay shows at this rate's scale: 960 samples at 48 kHz.
            const double expected = static_cast<double>(at) + (keep ? 960.0 * rate / 48000.0 : 0.0);
            // Compensated, the peak must land exactly on the input index; kept, within half a
            // sample of it plus the scaled delay, for example 11034 + 882 = 11916 at 44100 Hz.
            EXPECT_NEAR(static_cast<double>(peak), expected, keep ? 0.5 : 0.0) << "keep " << keep;
        }
    }
}

TEST(PipelineTest, EachChannelHasItsOwnNode) {
    // Two channels, each with different content; with a shared node their histories would mix.
    const std::vector<float> left = signal::SpeechSynthesizer::generate(0.5, 48000, 1);
    const std::vector<float> right = signal::SpeechSynthesizer::generate(0.5, 48000, 2);
    // Delay 700 and the whole half second in one push; after finish each channel must come back
    // unchanged.
    DenoisePipeline pipeline(delayNodes(700), 2, 48000, true, nullptr, 700, false);
    ChannelBuffers output(2);
    pipeline.push(ChannelBuffers{left, right}, left.size(), output);
    pipeline.finish(output);
    EXPECT_EQ(output[0], left);
    EXPECT_EQ(output[1], right);
}

TEST(PipelineTest, RefusedFormatIsAFailure) {
    // A node that refuses every bus format; building the pipeline must throw a PluginFault whose
    // message names the rate.
    struct Picky : DelayNode {
        Picky() : DelayNode(0) {}
        bool setBusFormat(AudioBusFormat&, AudioBusFormat&) override { return false; }
    };
    const NodeChain::NodeMaker picky = [] { return std::make_unique<Picky>(); };
    try {
        DenoisePipeline pipeline(picky, 1, 48000, true, nullptr, 0, false);
        FAIL() << "a refused format must not go unnoticed";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::PluginFault);
        EXPECT_NE(std::string(error.what()).find("refused the format 48000 Hz"), std::string::npos)
            << error.what();
    }
}

struct ThreadsCase {
    const char* name;
    unsigned channels;
    double sampleRate;
    unsigned threads;
};

class PipelineThreadsTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(PipelineThreadsTest, ChannelsOnSeveralThreadsGiveEachChannelsOwnOutputBitForBit) {
    const ThreadsCase& params = GetParam();
    ChannelBuffers input;
    for (unsigned c = 0; c < params.channels; ++c) {
        input.push_back(signal::SpeechSynthesizer::generate(1.3, params.sampleRate, 20 + c));
    }
    const std::size_t frames = input[0].size();
    // Stateful nodes (a filter and a moving gain): a node shared between channels or threads would
    // show in the output.
    const auto run = [&](const ChannelBuffers& channels, ChannelWorkers* workers) {
        // Each run builds a fresh pipeline with RNNoise-like nodes delayed by 700, latency
        // compensated, spread over the given workers when there are any.
        DenoisePipeline pipeline(delayNodes(700, true), static_cast<unsigned>(channels.size()),
                                 params.sampleRate, true, nullptr, 700, false, workers);
        ChannelBuffers output(channels.size());
        // Uneven pieces, as a file's last chunk or a pipe gives them.
        const std::size_t pieces[] = {4800, 333, 1, 9600};
        for (std::size_t offset = 0, i = 0; offset < frames; ++i) {
            // The pieces cycle 4800, 333, 1, 9600 until the frames run out, and the last one is
            // cut to what is left.
            const std::size_t count = std::min(pieces[i % 4], frames - offset);
            ChannelBuffers piece;
            for (const auto& channel : channels) {
                piece.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(offset),
                                   channel.begin() + static_cast<std::ptrdiff_t>(offset + count));
            }
            pipeline.push(piece, count, output);
            offset += count;
        }
        pipeline.finish(output);
        return output;
    };

    // ChannelWorkers with the case's thread count serve the multichannel run; the per-channel
    // reference runs below pass no workers.
    ChannelWorkers workers(params.threads, nullptr);
    const ChannelBuffers together = run(input, &workers);
    ASSERT_EQ(together.size(), params.channels);
    for (unsigned c = 0; c < params.channels; ++c) {
        // Each channel alone, on one thread: what its own node and resamplers give.
        const ChannelBuffers alone = run(ChannelBuffers{input[c]}, nullptr);
        ASSERT_EQ(together[c].size(), frames) << "channel " << c;
        // Comparing the vectors with == checks every float exactly, so any difference caused by
        // running together fails the case.
        EXPECT_TRUE(together[c] == alone[0]) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineThreadsTest,
                         ::testing::Values(ThreadsCase{"StereoOnTwoThreads", 2, 48000, 2},
                                           ThreadsCase{"StereoResampledOnTwoThreads", 2, 44100, 2},
                                           ThreadsCase{"FiveChannelsOnTwoThreads", 5, 48000, 2},
                                           ThreadsCase{"ThreeChannelsAt16kHzOnFourThreads", 3,
                                                       16000, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipelineTest, AChannelsFailureReachesTheCallerWhicheverThreadRanIt) {
    // The second channel's node refuses its first block, on a helper thread or on the caller.
    struct Refusing : DelayNode {
        Refusing() : DelayNode(0) {}
        bool process(AudioBus&, AudioBus&) noexcept override { return false; }
    };
    int made = 0;
    const NodeChain::NodeMaker makeNode = [&]() -> std::unique_ptr<SingleBusAudioProcessorNode> {
        // made counts calls in order, so the second node made, the second channel's, is the
        // refusing one.
        if (made++ == 1) {
            return std::make_unique<Refusing>();
        }
        return std::make_unique<DelayNode>(0);
    };
    ChannelWorkers workers(2, nullptr);
    // Two workers for two channels; the refusal must surface from push as a DenoiseError whichever
    // thread ran the failing node.
    DenoisePipeline pipeline(makeNode, 2, 48000, true, nullptr, 0, false, &workers);
    ChannelBuffers input(2, std::vector<float>(4800, 0.25f));
    ChannelBuffers output(2);
    try {
        pipeline.push(input, 4800, output);
        FAIL() << "a refused block must not go unnoticed";
    } catch (const DenoiseError& error) {
        EXPECT_EQ(error.code(), ErrorCode::PluginFault);
        EXPECT_NE(std::string(error.what()).find("refused a block"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace sonoloom::tools::denoise::test
