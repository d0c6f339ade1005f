/*
 * Builds the port list a host sees for the mono and the stereo plug-in, once each on first use,
 * and hands out references to these two static descriptions. Audio inputs come first, then
 * outputs, each per channel with _l/_r suffixes in stereo. After them come one control port per
 * ControlRange, then the voice activity and latency outputs.
 */
#include "PluginDescription.h"

namespace sonoloom::live {

namespace {

PluginDescription describe(unsigned channels) {
    const bool stereo = channels > 1;
    PluginDescription plugin{
        channels,
        stereo ? "https://sonoloom.dev/lv2/denoise/stereo"
               : "https://sonoloom.dev/lv2/denoise/mono",
        stereo ? "sonoloom_denoise_stereo" : "sonoloom_denoise_mono",
        stereo ? 7318ul : 7317ul,
        stereo ? "Sonoloom RNNoise denoiser (stereo)" : "Sonoloom RNNoise denoiser",
        {}};
    using Kind = PluginDescription::PortKind;
    // Indexed by channel: describe is only called with 1 or 2 channels.
    const char* sides[] = {"l", "r"};
    const char* sideNames[] = {" L", " R"};
    for (const Kind kind : {Kind::AudioInput, Kind::AudioOutput}) {
        const bool input = kind == Kind::AudioInput;
        for (unsigned c = 0; c < channels; ++c) {
            const std::string base = input ? "in" : "out";
            plugin.ports.push_back(
                {kind, stereo ? base + "_" + sides[c] : base,
                 std::string(input ? "Input" : "Output") + (stereo ? sideNames[c] : ""),
                 static_cast<int>(c), nullptr});
        }
    }
    // Mono leaves out the last Control, the per-channel gate, so that entry must stay last in
    // Control's order.
    const auto controls = static_cast<std::size_t>(Control::Count) - (stereo ? 0 : 1);
    for (std::size_t i = 0; i < controls; ++i) {
        const ControlRange& range = rangeOf(static_cast<Control>(i));
        plugin.ports.push_back({Kind::ControlInput, range.symbol, range.name, -1, &range});
    }
    plugin.ports.push_back({Kind::ControlOutput, "voice_activity", "Voice activity", -1, nullptr});
    // Exactly this symbol: FFmpeg's and sox's LADSPA filters look for it.
    plugin.ports.push_back({Kind::ControlOutput, "latency", "Latency", -1, nullptr});
    return plugin;
}

}  // namespace

// Any count above 1 gets the stereo description; static locals build each one once, on first call.
const PluginDescription& PluginDescription::forChannels(unsigned channels) {
    static const PluginDescription mono = describe(1);
    static const PluginDescription stereo = describe(2);
    return channels > 1 ? stereo : mono;
}

const std::vector<const PluginDescription*>& PluginDescription::all() {
    static const std::vector<const PluginDescription*> both = {&forChannels(1), &forChannels(2)};
    return both;
}

}  // namespace sonoloom::live
