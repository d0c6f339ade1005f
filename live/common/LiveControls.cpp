/*
 * Turns whatever a host writes to the control ports into bounded values through one range table: a
 * null port or NaN gives the default, a toggle snaps to 0 or 1, the rest is clamped. toSettings
 * maps those values onto the library's Settings, leaving the limit and the gate unset when they
 * are off. sameDenoiser compares only what toSettings passes on.
 */
#include "LiveControls.h"

#include <cmath>

namespace sonoloom::live {

namespace {

// The top of the attenuation range; a limit at it is sent as no limit at all.
constexpr float kNoLimitDb = 100.0f;

// In Control's order.
const ControlRange kRanges[] = {
    {"attenuation_limit", "Attenuation limit (dB, top = no limit)", 0.0f, kNoLimitDb, kNoLimitDb,
     false},
    {"auto_limit", "Automatic limit", 0.0f, 1.0f, 0.0f, true},
    {"gate_threshold", "Gate threshold (0 = off)", 0.0f, 1.0f, 0.0f, false},
    {"gate_hold", "Gate hold (ms)", 0.0f, 800.0f, 200.0f, false},
    {"gate_lookback", "Gate look-back (ms)", 0.0f, 200.0f, 50.0f, false},
    {"enabled", "Enabled", 0.0f, 1.0f, 1.0f, true},
    {"gate_per_channel", "Gate per channel", 0.0f, 1.0f, 0.0f, true},
};
// The table is indexed by Control, so it must hold exactly one entry per Control.
static_assert(sizeof(kRanges) / sizeof(kRanges[0]) == static_cast<std::size_t>(Control::Count));

// A null port stands for the control's default, which still goes through the clamp like any port
// value.
float valueOf(const float* const* ports, Control control) {
    const float* port = ports[static_cast<std::size_t>(control)];
    return LiveControls::clamp(control, port == nullptr ? rangeOf(control).fallback : *port);
}

}  // namespace

const ControlRange& rangeOf(Control control) {
    return kRanges[static_cast<std::size_t>(control)];
}

LiveControls::LiveControls()
    : attenuationLimitDb(rangeOf(Control::AttenuationLimit).fallback),
      autoLimit(rangeOf(Control::AutoLimit).fallback > 0.5f),
      gateThreshold(rangeOf(Control::GateThreshold).fallback),
      gateHoldMs(rangeOf(Control::GateHold).fallback),
      gateLookbackMs(rangeOf(Control::GateLookback).fallback),
      enabled(rangeOf(Control::Enabled).fallback > 0.5f),
      gatePerChannel(false) {}

float LiveControls::clamp(Control control, float value) {
    const ControlRange& range = rangeOf(control);
    // Checked first: fmax would turn NaN into the minimum rather than the default.
    if (std::isnan(value)) {
        return range.fallback;
    }
    // For example, 0.7 gives 1 and 0.5 gives 0.
    if (range.toggle) {
        return value > 0.5f ? 1.0f : 0.0f;
    }
    return std::fmin(std::fmax(value, range.minimum), range.maximum);
}

LiveControls LiveControls::fromPorts(const float* const* ports, bool stereo) {
    LiveControls controls;
    controls.attenuationLimitDb = valueOf(ports, Control::AttenuationLimit);
    controls.autoLimit = valueOf(ports, Control::AutoLimit) > 0.5f;
    controls.gateThreshold = valueOf(ports, Control::GateThreshold);
    controls.gateHoldMs = valueOf(ports, Control::GateHold);
    controls.gateLookbackMs = valueOf(ports, Control::GateLookback);
    controls.enabled = valueOf(ports, Control::Enabled) > 0.5f;
    // Mono never reads this port and always gets false.
    controls.gatePerChannel = stereo && valueOf(ports, Control::GatePerChannel) > 0.5f;
    return controls;
}

denoise::Settings LiveControls::toSettings(double sampleRate, unsigned channels,
                                           std::size_t maxChunkFrames) const {
    denoise::Settings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    settings.maxChunkFrames = maxChunkFrames;
    // The plug-in delays the output by a fixed latency itself; the library's stays in.
    settings.keepLatency = true;
    // At rates other than 48 kHz, resampling that holds back 2 ms rather than 40 (at 44.1 kHz).
    settings.lowLatencyResampling = true;
    settings.autoAttenuationLimit = autoLimit;
    // With auto limit on, or the limit at the 100 dB top, attenuationLimitDb stays unset: 100
    // means no limit, while 99.5 is sent.
    if (!autoLimit && attenuationLimitDb < kNoLimitDb) {
        settings.attenuationLimitDb = attenuationLimitDb;
    }
    // A threshold of 0 means no gate, so hold, look-back and per-channel keep the Settings
    // defaults.
    if (gateThreshold > 0.0f) {
        settings.gateThreshold = gateThreshold;
        settings.gateHoldMs = gateHoldMs;
        settings.gateLookbackMs = gateLookbackMs;
        settings.gatePerChannel = gatePerChannel;
    }
    return settings;
}

bool LiveControls::sameDenoiser(const LiveControls& other) const {
    // A limit value counts only when it is in use: auto on with 20 dB and auto on with 60 dB are
    // the same Denoiser.
    const bool limited = !autoLimit && attenuationLimitDb < kNoLimitDb;
    const bool otherLimited = !other.autoLimit && other.attenuationLimitDb < kNoLimitDb;
    if (autoLimit != other.autoLimit || limited != otherLimited ||
        (limited && attenuationLimitDb != other.attenuationLimitDb)) {
        return false;
    }
    const bool gated = gateThreshold > 0.0f;
    if (gated != (other.gateThreshold > 0.0f)) {
        return false;
    }
    // Gate timings matter only with a gate: thresholds of 0 with holds of 100 and 300 compare
    // equal. Enabled is never compared, since toSettings does not pass it.
    return !gated ||
           (gateThreshold == other.gateThreshold && gateHoldMs == other.gateHoldMs &&
            gateLookbackMs == other.gateLookbackMs && gatePerChannel == other.gatePerChannel);
}

}  // namespace sonoloom::live
