#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoise {

class CoreBudget;

/// How a Denoiser is made. Plain data: checked when the Denoiser is made, never later.
struct Settings {
    /// libsndfile's own limit, so that whatever file it reads can be denoised.
    static constexpr unsigned kMaxChannels = 1024;
    /// The bounds of the strength settings, the same for every front end.
    ///@{
    static constexpr double kMaxAttenuationLimitDb = 200.0;
    static constexpr double kMaxGateHoldMs = 60000.0;
    static constexpr double kMaxGateLookbackMs = 5000.0;
    ///@}
    /// The rates the resampler is asked to take (libsndfile's highest is 655350 Hz).
    ///@{
    static constexpr double kMinSampleRate = 1000.0;
    static constexpr double kMaxSampleRate = 768000.0;
    ///@}

    /// Of the audio given to process(), in Hz, from kMinSampleRate to kMaxSampleRate (other rates
    /// than 48000 go to 48 kHz and back).
    double sampleRate = 48000.0;
    unsigned channels = 1;  ///< of the audio given to process(), 1 to kMaxChannels

    /// Attenuation limit: the most noise removed, in dB (0 gives the input back). Nothing: no
    /// limit, full strength. autoAttenuationLimit: chosen from the recording as it goes (overrides
    /// the dB).
    ///@{
    std::optional<double> attenuationLimitDb;
    bool autoAttenuationLimit = false;
    ///@}
    /// For a caller that hands over a whole recording and reads the output after finish() (a file,
    /// an array): `auto` then hears all of it before it chooses one limit for all of it, and
    /// process() gives nothing back; finish() gives everything. What it heard is kept in a
    /// temporary file in $TMPDIR past 16 MiB, so memory stays flat however long the recording.
    /// RNNoise still runs once. Without autoAttenuationLimit it changes nothing.
    bool wholeRecording = false;

    /// Voice gate: blocks whose voice activity stays below the threshold (0..1) are silenced, held
    /// open for gateHoldMs (0..kMaxGateHoldMs) after speech and opened gateLookbackMs
    /// (0..kMaxGateLookbackMs) before it. Nothing: no gate.
    ///@{
    std::optional<double> gateThreshold;
    double gateHoldMs = 200.0;
    double gateLookbackMs = 50.0;
    ///@}
    bool gatePerChannel = false;  ///< each channel its own gate, rather than one for all

    /// Off (default): the plug-in's delay is removed and the output lines up with the input sample
    /// for sample. On: the output comes as the plug-in gives it, late by latencyFrames().
    bool keepLatency = false;
    /// The same path with the noise filter switched off ("enabled" false), for A/B comparisons.
    bool bypass = false;
    /// The most threads one process() call uses for the channels, the caller's included. With more
    /// than one, process() hands channels to helper threads and waits for them (it then locks).
    unsigned threads = 1;
    /// Optional: cores shared with other Denoisers. Set, a call uses a helper thread only for a
    /// core it could borrow from here. Not owned; it must outlive the Denoiser.
    CoreBudget* sharedCores = nullptr;
    /// Keep the voice activity and levels of every 10 ms block (see Denoiser::blocks()); off, only
    /// what the limit and gate still need is kept and memory stays flat on endless streams.
    bool keepBlockHistory = false;
    /// The largest chunk process() will be given, in frames. Set, every buffer (libsoxr's
    /// included) is made ready for it when the Denoiser is made, so that process() allocates
    /// nothing from its first call on (larger chunks too: they are worked in pieces of at most
    /// 4800 frames). At rates other than 48 kHz libsoxr then rounds a little differently (the
    /// audio and its timing are the same, not its last bits). 0: buffers are sized by the first
    /// call, and libsoxr sets up and grows lazily.
    std::size_t maxChunkFrames = 0;
    /// Off (default): other rates than 48 kHz are resampled at high quality (libsoxr's SOXR_HQ,
    /// flat to 91 % of the lower rate's Nyquist), which holds a stream back by about 40 ms at
    /// 44.1 kHz, both ways together. On, for live use: shorter filters in smaller blocks
    /// (libsoxr's SOXR_LQ: 16-bit, flat to 68 % of it, 15 kHz at 44.1 kHz), about 2 ms. Either
    /// way linear phase, the delay compensated: the output lines up with the input sample for
    /// sample (with keepLatency it is late by latencyFrames(), which then counts the resampler's
    /// lag too). No effect at 48 kHz.
    bool lowLatencyResampling = false;

    /// libSonoloomRNNoise.so to load. Empty: the first found in each entry of SONOLOOM_PLUGIN_PATH
    /// (colon-separated), then in each of pluginSearchDirectories, then beside
    /// libSonoloomDenoise.so and in the installed plug-in directory next to it.
    ///@{
    std::string pluginPath;
    std::vector<std::string> pluginSearchDirectories;
    ///@}
    /// Off: only SONOLOOM_PLUGIN_PATH and pluginSearchDirectories are searched, for a program that
    /// keeps the plug-in beside itself rather than beside the library.
    bool pluginSearchBesideLibrary = true;
};

}  // namespace sonoloom::denoise
