/*
 * Owns one node per channel. Each node comes with its own block-sized input and output sample
 * vectors, plus the AudioBuffer and AudioBus objects that point into them. The constructor
 * configures each node before storing it. processBlock goes channel by channel: it copies the
 * block into the node's input vector, runs the node, and copies the result out. getVadProbability
 * asks the optional VoiceActivitySource about a channel's node after processing.
 */
#include "pipeline/NodeChain.h"

#include <sonoloom/denoise/DenoiseError.h>
#include "pipeline/VoiceActivitySource.h"

#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/SLAny.h>

#include <algorithm>
#include <string>

namespace sonoloom::denoise {

// Member order matters here. The sample vectors are initialised before the buffers that take their
// data() pointers, and the buffers before the bus lists that point at them. Because channels holds
// unique_ptrs, growing it does not move a Channel, so these pointers stay valid.
NodeChain::Channel::Channel(std::unique_ptr<SingleBusAudioProcessorNode> filterNode)
    : node(std::move(filterNode)),
      inputSamples(kBlockFrames),
      outputSamples(kBlockFrames),
      inputBuffer(1, kBlockFrames, kSampleRate, inputSamples.data()),
      outputBuffer(1, kBlockFrames, kSampleRate, outputSamples.data()),
      inputs{AudioBus{&inputBuffer}},
      outputs{AudioBus{&outputBuffer}} {}

NodeChain::NodeChain(const NodeMaker& makeNode, unsigned channelCount, bool enabled,
                     const VoiceActivitySource* vadReader)
    : vad(vadReader) {
    for (unsigned c = 0; c < channelCount; ++c) {
        auto channel = std::make_unique<Channel>(makeNode());
        AudioBusFormatList inputFormats{AudioBusFormat{kSampleRate, 1, kBlockFrames}};
        AudioBusFormatList outputFormats{AudioBusFormat{kSampleRate, 1, kBlockFrames}};
        // A refusal throws before the channel is pushed, so the nodes already made are destroyed
        // with the partly built chain.
        if (!channel->node->setBusFormats(inputFormats, outputFormats)) {
            throw DenoiseError(ErrorCode::PluginFault,
                               "the noise filter refused the format " + inputFormats[0].toString());
        }
        const Result<void> written = channel->node->setValue("enabled", SLAny(enabled));
        if (!written) {
            throw DenoiseError(ErrorCode::PluginFault, "the noise filter refused \"enabled\" = " +
                                                           std::string(enabled ? "true" : "false") +
                                                           ": " + written.getError());
        }
        channels.push_back(std::move(channel));
    }
}

void NodeChain::processBlock(const std::vector<const float*>& input,
                             const std::vector<float*>& output) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
        Channel& channel = *channels[c];
        // input[c] must hold at least kBlockFrames samples, and input and output need at least
        // getChannels() entries.
        std::copy(input[c], input[c] + kBlockFrames, channel.inputSamples.begin());
        if (!channel.node->process(channel.inputs, channel.outputs)) {
            throw DenoiseError(ErrorCode::PluginFault, "the noise filter refused a block");
        }
        std::copy(channel.outputSamples.begin(), channel.outputSamples.end(), output[c]);
    }
}

std::optional<float> NodeChain::getVadProbability(unsigned channel) const {
    if (vad == nullptr) {
        return std::nullopt;
    }
    // Read from the node itself, so the value reflects the last block that node processed.
    return vad->read(*channels[channel]->node);
}

}  // namespace sonoloom::denoise
