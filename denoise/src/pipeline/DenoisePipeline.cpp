/*
 * Holds one ChannelPipeline per channel and fans push and finish out over them, through
 * ChannelWorkers when it has them and otherwise in order on the caller's thread. It owns the
 * per-channel voice-activity vectors that the channel pipelines append to. It trims their front as
 * blocks stop being needed, while tracking the absolute index of the first kept block. It also
 * pools each channel's running sums and last probability into a file-wide mean and latest value.
 */
#include "pipeline/DenoisePipeline.h"

#include "pipeline/ChannelWorkers.h"

#include <algorithm>

namespace sonoloom::denoise {

// vad is sized before the channels are made and is never resized afterwards, because each
// ChannelPipeline keeps a pointer to its own entry. It is empty when the pipeline is bypassed or
// has no reader, and channels then get null.
DenoisePipeline::DenoisePipeline(const NodeChain::NodeMaker& makeNode, unsigned channelCount,
                                 double sampleRate, bool enabled,
                                 const VoiceActivitySource* vadReader, std::size_t latency,
                                 bool keepLatency, ChannelWorkers* channelWorkers,
                                 Resampler::Filter filter, std::size_t outputDelay)
    : vad(enabled && vadReader != nullptr ? channelCount : 0), workers(channelWorkers) {
    for (unsigned c = 0; c < channelCount; ++c) {
        channels.push_back(std::make_unique<ChannelPipeline>(
            makeNode, sampleRate, enabled, vadReader, latency, keepLatency,
            vad.empty() ? nullptr : &vad[c], filter, outputDelay));
    }
}

DenoisePipeline::~DenoisePipeline() = default;

// Each call of task touches only its own channel's state and buffers, so neither the order nor the
// thread changes the result.
template <typename Task>
void DenoisePipeline::forEachChannel(Task& task) {
    if (workers != nullptr) {
        workers->run(channels.size(), task);
        return;
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        task(c);
    }
}

void DenoisePipeline::push(const ChannelBuffers& input, std::size_t frames,
                           ChannelBuffers& output) {
    // input and output need one entry per channel; output[c] is appended to, not replaced.
    auto task = [&](std::size_t c) { channels[c]->push(input[c].data(), frames, output[c]); };
    forEachChannel(task);
}

void DenoisePipeline::finish(ChannelBuffers& output) {
    auto task = [&](std::size_t c) { channels[c]->finish(output[c]); };
    forEachChannel(task);
}

void DenoisePipeline::reserve(std::size_t frames, std::size_t vadBlocks) {
    for (auto& channel : channels) {
        channel->reserve(frames);
    }
    for (auto& channel : vad) {
        channel.reserve(vadBlocks);
    }
}

void DenoisePipeline::prime(std::size_t frames, std::size_t vadBlocks) {
    // Beyond what ChannelPipeline::prime does, this also sizes the vad vectors.
    reserve(frames, vadBlocks);
    for (auto& channel : channels) {
        channel->prime(frames);
    }
}

void DenoisePipeline::setKeepVadHistory(bool keep) {
    for (auto& channel : channels) {
        channel->setKeepVadHistory(keep);
    }
}

void DenoisePipeline::discardVadBefore(std::size_t block) {
    // block counts from the start of the stream. With firstVadBlock 100 and block 150, up to 50
    // values leave each channel, fewer if a channel holds fewer.
    if (block <= firstVadBlock) {
        return;
    }
    for (auto& channel : vad) {
        const std::size_t count = std::min(channel.size(), block - firstVadBlock);
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(count));
    }
    firstVadBlock = block;
}

std::optional<float> DenoisePipeline::getLastVoiceActivity() const {
    // The result is empty while every channel's last value is still negative, as it is before that
    // channel's first read.
    float highest = -1.0f;
    for (const auto& channel : channels) {
        highest = std::max(highest, channel->getLastVad());
    }
    if (highest < 0.0f) {
        return std::nullopt;
    }
    return highest;
}

std::optional<double> DenoisePipeline::getMeanVoiceActivity() const {
    // Sums and counts are pooled rather than per-channel means averaged: 0.5 over 10 blocks and
    // 1.0 over 30 blocks gives 35 / 40 = 0.875.
    double sum = 0.0;
    std::uint64_t count = 0;
    for (const auto& channel : channels) {
        sum += channel->getVadSum();
        count += channel->getVadCount();
    }
    if (count == 0) {
        return std::nullopt;
    }
    return sum / static_cast<double>(count);
}

}  // namespace sonoloom::denoise
