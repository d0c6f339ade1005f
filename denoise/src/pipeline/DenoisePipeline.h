#pragma once

#include "pipeline/ChannelPipeline.h"
#include "pipeline/NodeChain.h"
#include "pipeline/Resampler.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace sonoloom::denoise {

class ChannelWorkers;
class VoiceActivitySource;

// The signal path of one file, independent of files: every channel on its own path (see
// ChannelPipeline): input rate -> 48 kHz -> its own node in 480-frame blocks -> input rate.
// Streaming: audio goes in and comes out in pieces of any size. Given workers, the channels of each
// piece run side by side; each channel keeps its own node and state, so the output is the same
// bit for bit whatever the number of threads.
//
// Latency: the nodes delay their output by `latency` samples at 48 kHz. Unless keepLatency, the
// delay is dropped and the tail flushed out, so the output lines up with the input. Either way
// exactly as many frames come out as went in. outputDelay: see ChannelPipeline.
class DenoisePipeline {
public:
    // workers may be null: the channels then run one after another on the calling thread.
    DenoisePipeline(const NodeChain::NodeMaker& makeNode, unsigned channels, double sampleRate,
                    bool enabled, const VoiceActivitySource* vad, std::size_t latency,
                    bool keepLatency, ChannelWorkers* workers = nullptr,
                    Resampler::Filter filter = Resampler::Filter::HighQuality,
                    std::size_t outputDelay = 0);
    ~DenoisePipeline();

    // Feeds frames [0, frames) of each channel of input; appends whatever output is ready.
    void push(const ChannelBuffers& input, std::size_t frames, ChannelBuffers& output);
    // Ends the input and appends the rest of the output.
    void finish(ChannelBuffers& output);

    // Sizes every buffer for pushes of up to `frames` frames (see ChannelPipeline::reserve), and
    // the kept voice activity for `vadBlocks` blocks.
    void reserve(std::size_t frames, std::size_t vadBlocks);
    // The same, with the resamplers made ready before the stream (see ChannelPipeline::prime).
    void prime(std::size_t frames, std::size_t vadBlocks);

    // Per channel, the voice-activity probability of each 10 ms block of input, in order. Empty
    // when bypassed or when it cannot be read, and empty per channel unless kept.
    const std::vector<std::vector<float>>& getVadProbabilities() const { return vad; }
    // Off: only the mean is kept, so that a stream of any length takes the same memory.
    void setKeepVadHistory(bool keep);
    // Drops the kept voice activity of the blocks before `block`, which no one reads any more.
    void discardVadBefore(std::size_t block);
    // The block the first kept value of getVadProbabilities() belongs to.
    std::size_t getFirstVadBlock() const { return firstVadBlock; }
    // Mean over every channel and block so far; nothing when none was read.
    std::optional<double> getMeanVoiceActivity() const;
    // The highest over the channels of their last block's probability; nothing before one was
    // read.
    std::optional<float> getLastVoiceActivity() const;

private:
    template <typename Task>
    void forEachChannel(Task& task);

    // Before the channels: each channel appends to its own entry.
    std::vector<std::vector<float>> vad;
    std::size_t firstVadBlock = 0;
    std::vector<std::unique_ptr<ChannelPipeline>> channels;
    ChannelWorkers* const workers;
};

}  // namespace sonoloom::denoise
