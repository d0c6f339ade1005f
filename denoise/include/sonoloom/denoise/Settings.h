#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoise {

// How a Denoiser is made. Plain data: checked when the Denoiser is made, never later.
struct Settings {
    static constexpr unsigned kMaxChannels = 64;
    static constexpr double kMaxAttenuationLimitDb = 200.0;

    // Of the audio given to process(), in Hz; anything the resampler takes (other rates than
    // 48000 go to 48 kHz and back).
    double sampleRate = 48000.0;
    unsigned channels = 1;

    // Attenuation limit: the most noise removed, in dB (0 gives the input back). Nothing: no limit,
    // full strength. autoAttenuationLimit: chosen from the recording as it goes (overrides the dB).
    std::optional<double> attenuationLimitDb;
    bool autoAttenuationLimit = false;

    // Voice gate: blocks whose voice activity stays below the threshold (0..1) are silenced, held
    // open for gateHoldMs after speech and opened gateLookbackMs before it. Nothing: no gate.
    std::optional<double> gateThreshold;
    double gateHoldMs = 200.0;
    double gateLookbackMs = 50.0;
    bool gatePerChannel = false;

    // Off (default): the plug-in's delay is removed and the output lines up with the input sample
    // for sample. On: the output comes as the plug-in gives it, late by latencyFrames().
    bool keepLatency = false;
    // The same path with the noise filter switched off ("enabled" false), for A/B comparisons.
    bool bypass = false;
    // The most threads one process() call uses for the channels, the caller's included.
    unsigned threads = 1;
    // Keep the voice activity and levels of every 10 ms block (see Denoiser::blocks()); off, only
    // what the limit and gate still need is kept and memory stays flat on endless streams.
    bool keepBlockHistory = false;

    // libSonoloomRNNoise.so to load. Empty: the first found in each entry of SONOLOOM_PLUGIN_PATH
    // (colon-separated), then in each of pluginSearchDirectories, then beside
    // libSonoloomDenoise.so and in the installed plug-in directory next to it.
    std::string pluginPath;
    std::vector<std::string> pluginSearchDirectories;
};

}  // namespace sonoloom::denoise
