#pragma once

#include "pipeline/NodeChain.h"

#include <cstddef>
#include <vector>

namespace sonoloom::denoise {

// Measures how far a node delays its output, in 48 kHz samples, instead of assuming a number: the
// delay depends on the RNNoise version the plug-in was built with (0.2 delays by two frames, older
// releases by one) and is zero with "enabled" false.
//
// A speech-like probe goes through a fresh node and the delay is where the cross-correlation of
// input and output peaks. The probe is pre-emphasised (second difference) because RNNoise
// high-passes its input, and the phase of that filter would pull the peak of a bass-heavy probe a
// sample early.
class LatencyProbe {
public:
    // Longest delay looked for.
    static constexpr std::size_t kMaxDelay = 9600;

    // Throws DenoiseError (PluginFault) when the output does not resemble the delayed probe.
    static std::size_t measure(const NodeChain::NodeMaker& makeNode, bool enabled);

    static std::vector<float> makeProbe();
};

}  // namespace sonoloom::denoise
