#pragma once

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <NoiseFilterNode.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sonoloom::denoise {

class VoiceActivitySource;

// One noise filter node per channel, each fed one 480-frame block of 48 kHz mono at a time through
// the host's list-level process, as a graph would drive it.
class NodeChain {
public:
    static constexpr std::uint32_t kSampleRate = extensions::rnnoise::NoiseFilterNode::kSampleRate;
    static constexpr std::uint32_t kBlockFrames =
        extensions::rnnoise::NoiseFilterNode::kBlockFrames;

    using NodeMaker = std::function<std::unique_ptr<SingleBusAudioProcessorNode>()>;

    // Makes the nodes, offers each the mono 48 kHz 480-frame format and writes "enabled". Throws
    // DenoiseError (PluginFault) when a node refuses either. vad may be null.
    NodeChain(const NodeMaker& makeNode, unsigned channels, bool enabled,
              const VoiceActivitySource* vad);

    unsigned getChannels() const { return static_cast<unsigned>(channels.size()); }

    // input[c] and output[c] each point at kBlockFrames samples of channel c. Throws DenoiseError
    // (PluginFault) when a node refuses the block.
    void processBlock(const std::vector<const float*>& input, const std::vector<float*>& output);

    // Voice-activity probability of channel c's last block; nothing when it cannot be read.
    std::optional<float> getVadProbability(unsigned channel) const;

private:
    struct Channel {
        explicit Channel(std::unique_ptr<SingleBusAudioProcessorNode> node);

        std::unique_ptr<SingleBusAudioProcessorNode> node;
        std::vector<float> inputSamples;
        std::vector<float> outputSamples;
        AudioBuffer<float> inputBuffer;
        AudioBuffer<float> outputBuffer;
        // Built once; process takes them by reference on every block.
        AudioBusList inputs;
        AudioBusList outputs;
    };

    std::vector<std::unique_ptr<Channel>> channels;
    const VoiceActivitySource* vad;
};

}  // namespace sonoloom::denoise
