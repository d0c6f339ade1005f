#pragma once

#include "LiveControls.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sonoloom::live {

// What a host sees of the mono and the stereo plug-in, in one place: the LV2 entry point, the
// LADSPA descriptors and the Turtle writer all read it, so that they never disagree.
struct PluginDescription {
    enum class PortKind { AudioInput, AudioOutput, ControlInput, ControlOutput };

    struct Port {
        PortKind kind;
        std::string symbol;  // LV2 symbol; LADSPA names control ports by it too
        std::string name;
        int channel = -1;           // audio ports: which channel
        const ControlRange* range;  // control inputs: their range; null otherwise
    };

    unsigned channels;
    const char* lv2Uri;
    const char* ladspaLabel;
    unsigned long ladspaId;
    const char* name;
    // In port order: inputs, outputs, the controls (Control's order; the per-channel gate in
    // stereo only), the voice activity, the latency.
    std::vector<Port> ports;

    // The plug-in for 1 or 2 channels.
    static const PluginDescription& forChannels(unsigned channels);
    // Both, mono first.
    static const std::vector<const PluginDescription*>& all();

    std::uint32_t voiceActivityPort() const { return static_cast<std::uint32_t>(ports.size()) - 2; }
    std::uint32_t latencyPort() const { return static_cast<std::uint32_t>(ports.size()) - 1; }
};

}  // namespace sonoloom::live
