#pragma once

#include "pipeline/NodeChain.h"
#include "pipeline/Resampler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sonoloom::tools::denoise {

class VadReader;

// The signal path of one file, independent of files: input rate -> 48 kHz -> one node per channel
// in 480-frame blocks -> input rate. Streaming: audio goes in and comes out in pieces of any size.
//
// Latency: the nodes delay their output by `latency` samples at 48 kHz. Unless keepLatency, that
// many samples are dropped at 48 kHz, where the delay is a whole number of samples whatever the
// file's rate, and silence is run through the nodes at the end to flush the tail out; the output
// then lines up with the input. Either way exactly as many frames come out as went in.
class DenoisePipeline {
public:
    DenoisePipeline(const NodeChain::NodeMaker& makeNode, unsigned channels, double sampleRate,
                    bool enabled, const VadReader* vad, std::size_t latency, bool keepLatency);

    // Feeds frames [0, frames) of each channel of input; appends whatever output is ready.
    void push(const ChannelBuffers& input, std::size_t frames, ChannelBuffers& output);
    // Ends the input and appends the rest of the output.
    void finish(ChannelBuffers& output);

    // Per channel, the voice-activity probability of each 10 ms block of input, in order. Empty
    // when bypassed or when it cannot be read.
    const std::vector<std::vector<float>>& getVadProbabilities() const { return vad; }

private:
    // Runs every complete block of the 48 kHz input through the nodes. When ending, also the last
    // partial block, padded with silence, and as much silence as the flush needs.
    void runBlocks(bool ending);
    void runOneBlock(const std::vector<const float*>& input, bool isInput);
    // Moves the processed 48 kHz audio back to the input rate, into output.
    void deliver(bool ending, ChannelBuffers& output);

    const unsigned channels;
    const bool keepLatency;
    NodeChain chain;
    std::unique_ptr<Resampler> toNodeRate;    // null at 48 kHz
    std::unique_ptr<Resampler> fromNodeRate;  // null at 48 kHz

    ChannelBuffers nodeInput;   // 48 kHz, waiting for a complete block
    ChannelBuffers nodeOutput;  // 48 kHz, processed, delay already dropped
    ChannelBuffers returned;    // back at the input rate, not yet handed out
    ChannelBuffers blockOutput;
    std::vector<float> silence;

    std::size_t latencyToDrop;
    std::uint64_t framesIn = 0;         // at the input rate
    std::uint64_t framesOut = 0;        // at the input rate
    std::uint64_t nodeFramesIn = 0;     // 48 kHz frames that went into blocks
    std::uint64_t nodeFramesOut = 0;    // 48 kHz frames kept after dropping the delay
    std::uint64_t nodeFramesLimit = 0;  // when ending: how many 48 kHz frames to keep in all
    std::vector<std::vector<float>> vad;
};

}  // namespace sonoloom::tools::denoise
