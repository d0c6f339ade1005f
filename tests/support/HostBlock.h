#pragma once

// One input and one output block wired the way a host hands them to a single-bus node: bus lists
// over owned storage, ready for the list-level process.

#include "OwnedBus.h"

#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

namespace sonoloom::test {

// Not copyable: the bus lists point into the owned buses.
struct HostBlock {
    OwnedBus in;
    OwnedBus out;
    AudioBusList inputs{in.bus};
    AudioBusList outputs{out.bus};
};

// Offers the noise filter's one format (NoiseFilterNode::kSampleRate, mono, kBlockFrames) on both
// sides, through the host's list-level negotiation.
inline bool acceptMonoBlockFormat(SingleBusAudioProcessorNode& node) {
    const AudioBusFormat format{OwnedBus::kBlockRate,
                                extensions::rnnoise::NoiseFilterNode::kChannels,
                                OwnedBus::kBlockFrames};
    AudioBusFormatList inputFormats{format};
    AudioBusFormatList outputFormats{format};
    return node.setBusFormats(inputFormats, outputFormats);
}

}  // namespace sonoloom::test
