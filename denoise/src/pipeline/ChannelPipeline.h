#pragma once

#include "pipeline/NodeChain.h"
#include "pipeline/Resampler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sonoloom::denoise {

class VoiceActivitySource;

// The signal path of one channel: input rate -> 48 kHz -> its own node in 480-frame blocks ->
// input rate. Streaming: audio goes in and comes out in pieces of any size. It shares nothing with
// the other channels' paths, so channels can run on different threads (see DenoisePipeline).
//
// Latency: the node delays its output by `latency` samples at 48 kHz. Unless keepLatency, that
// many samples are dropped at 48 kHz, where the delay is a whole number of samples whatever the
// file's rate, and silence is run through the node at the end to flush the tail out; the output
// then lines up with the input. Either way exactly as many frames come out as went in.
//
// outputDelay: frames of silence the output starts with, at the input rate (with keepLatency
// only). Late by the resampler's lag behind the blocks, the output reaches the end of a 10 ms
// block of the input rate as soon as the 48 kHz block that holds it is through, rather than
// only with the one after it (see Resampler::mostLagBehindBlocks).
class ChannelPipeline {
public:
    // vadProbabilities may be null: no voice activity is kept. Otherwise the probability of each
    // 10 ms block of input is appended to it, when the node's can be read.
    ChannelPipeline(const NodeChain::NodeMaker& makeNode, double sampleRate, bool enabled,
                    const VoiceActivitySource* vad, std::size_t latency, bool keepLatency,
                    std::vector<float>* vadProbabilities,
                    Resampler::Filter filter = Resampler::Filter::HighQuality,
                    std::size_t outputDelay = 0);

    // Feeds `frames` samples; appends whatever output is ready.
    void push(const float* input, std::size_t frames, std::vector<float>& output);
    // Ends the input and appends the rest of the output.
    void finish(std::vector<float>& output);

    // Sizes the buffers for pushes of up to `frames` frames, so that later pushes no larger
    // allocate nothing.
    void reserve(std::size_t frames);
    // The same, and the resamplers set up and grown now (see Resampler::prime), so that nothing
    // allocates from the first push on.
    void prime(std::size_t frames);

    // Whether every block's voice activity is kept (the --vad file needs it), or only their sum:
    // a long stream would otherwise grow without end.
    void setKeepVadHistory(bool keep) { keepVadHistory = keep; }
    // Sum and count of the voice-activity probabilities read so far.
    double getVadSum() const { return vadSum; }
    std::uint64_t getVadCount() const { return vadCount; }
    // The probability of the last block read; negative before the first.
    float getLastVad() const { return lastVad; }

private:
    // Runs every complete block of the 48 kHz input through the node. When ending, also the last
    // partial block, padded with silence, and as much silence as the flush needs.
    void runBlocks(bool ending);
    void runOneBlock(const float* input, bool isInput);
    // Moves the processed 48 kHz audio back to the input rate, into output.
    void deliver(bool ending, std::vector<float>& output);

    const bool keepLatency;
    const double sampleRate;
    NodeChain chain;
    std::unique_ptr<Resampler> toNodeRate;    // null at 48 kHz
    std::unique_ptr<Resampler> fromNodeRate;  // null at 48 kHz
    std::vector<float>* const vad;
    bool keepVadHistory = true;
    double vadSum = 0.0;
    std::uint64_t vadCount = 0;
    float lastVad = -1.0f;

    // One channel each, the form the resamplers take.
    ChannelBuffers nodeInput{1};   // 48 kHz, waiting for a complete block
    ChannelBuffers nodeOutput{1};  // 48 kHz, processed, delay already dropped
    ChannelBuffers returned{1};    // back at the input rate, not yet handed out
    std::vector<float> blockOutput;
    std::vector<float> lastBlock;  // the last partial block, padded with silence
    std::vector<float> silence;
    std::vector<const float*> blockInputPointer{nullptr};
    std::vector<float*> blockOutputPointer{nullptr};

    std::size_t latencyToDrop;
    std::uint64_t framesIn = 0;         // at the input rate
    std::uint64_t framesOut = 0;        // at the input rate
    std::uint64_t nodeFramesIn = 0;     // 48 kHz frames that went into blocks
    std::uint64_t nodeFramesOut = 0;    // 48 kHz frames kept after dropping the delay
    std::uint64_t nodeFramesLimit = 0;  // when ending: how many 48 kHz frames to keep in all
};

}  // namespace sonoloom::denoise
