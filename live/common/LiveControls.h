#pragma once

#include <sonoloom/denoise/Settings.h>

#include <cstddef>

namespace sonoloom::live {

// The plug-ins' control ports, in port order after the audio ports; the LV2 .ttl and the LADSPA
// descriptor list them in this order with these ranges.
enum class Control : std::size_t {
    AttenuationLimit,  // dB; the top of the range means no limit (full strength)
    AutoLimit,         // toggle: the limit chosen from the audio as it goes
    GateThreshold,     // voice activity 0..1; 0 = no gate
    GateHold,          // ms
    GateLookback,      // ms
    Enabled,           // toggle (LV2: lv2:enabled); off passes the input through, as late
    GatePerChannel,    // toggle, stereo only: each channel its own gate
    Count
};

struct ControlRange {
    const char* symbol;
    const char* name;
    float minimum;
    float maximum;
    float fallback;
    bool toggle;
};

// The range of each control, indexed by Control.
const ControlRange& rangeOf(Control control);

// What the host's control ports hold, each clamped to its range (NaN: the default), so that
// nothing a host writes is trusted.
struct LiveControls {
    float attenuationLimitDb;
    bool autoLimit;
    float gateThreshold;
    float gateHoldMs;
    float gateLookbackMs;
    bool enabled;
    bool gatePerChannel;

    // The defaults.
    LiveControls();
    // From the ports' raw values (null: the default).
    static LiveControls fromPorts(const float* const* ports, bool stereo);
    static float clamp(Control control, float value);

    // The library's settings for these controls (all but `enabled`, which the plug-in does).
    denoise::Settings toSettings(double sampleRate, unsigned channels,
                                 std::size_t maxChunkFrames) const;
    // Whether a Denoiser made for `other` would be the same as one made for these.
    bool sameDenoiser(const LiveControls& other) const;
};

}  // namespace sonoloom::live
