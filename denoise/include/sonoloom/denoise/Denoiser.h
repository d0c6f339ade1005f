#pragma once

#include <sonoloom/denoise/DenoiseError.h>
#include <sonoloom/denoise/Export.h>
#include <sonoloom/denoise/Quality.h>
#include <sonoloom/denoise/Settings.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoise {

/// Streaming noise removal with the Sonoloom RNNoise plug-in, at any rate and channel count: the
/// SDK loads libSonoloomRNNoise.so, and each channel runs through its own RNNoise.NoiseFilter node
/// in 10 ms blocks at 48 kHz, then the attenuation limit and the voice gate.
///
/// Threads: a Denoiser is used by one thread at a time (it is not locked; calls from two threads at
/// once are a caller's fault). Any number of Denoisers may run on different threads at once; they
/// share the loaded plug-in and nothing else. Real time: made with Settings::maxChunkFrames, the
/// Denoiser is ready before the stream (libsoxr set up and its buffers grown by silence it runs at
/// construction), and process() allocates nothing, locks nothing and makes no system call from its
/// first call on, for chunks of any size up to that and beyond (unless keepBlockHistory is on,
/// threads is above 1, or `output` has to grow: reserve it, see maxOutputFrames()). Without it,
/// the buffers are sized by the first call, and at rates other than 48 kHz libsoxr sets up and
/// grows its own buffers as the stream goes, at any time (seen a minute in).
class SONOLOOM_DENOISE_API Denoiser {
public:
    /// Loads the plug-in (once per process and path) and makes the nodes. Throws DenoiseError for a
    /// bad setting or a plug-in that cannot be loaded; the message names the setting or the file.
    /// [any thread]
    explicit Denoiser(const Settings& settings);
    ~Denoiser();
    /// A moved-from Denoiser may be assigned to or destroyed; any other call throws DenoiseError
    /// (MovedFrom).
    Denoiser(Denoiser&&) noexcept;
    /// Takes `other`'s state; `other` is then moved-from, as above.
    Denoiser& operator=(Denoiser&&) noexcept;
    Denoiser(const Denoiser&) = delete;
    Denoiser& operator=(const Denoiser&) = delete;

    /// Takes `frames` interleaved frames (frames * channels floats, full scale ±1.0; any number,
    /// 0 included) and appends the denoised frames that are ready, interleaved, to `output`.
    /// Returns how many frames it appended. Unless keepLatency, the output lines up with the input:
    /// its first frame is the denoised first input frame. [the Denoiser's thread]
    std::size_t process(const float* input, std::size_t frames, std::vector<float>& output);
    /// Ends the input: appends the rest, so that everything appended since the start has exactly
    /// as many frames as went in. Returns how many frames it appended. process() after it throws
    /// DenoiseError (StreamFinished). [the Denoiser's thread]
    std::size_t finish(std::vector<float>& output);
    /// The same in parts of at most maxFrames frames (at least one 10 ms block): call it until it
    /// returns 0. For a recording heard whole (Settings::wholeRecording), whose output all comes
    /// at the end, so that it need not be held in memory at once. [the Denoiser's thread]
    std::size_t finish(std::vector<float>& output, std::size_t maxFrames);

    /// The most frames the next process() call of `frames` frames can append (finish(): of 0).
    /// [the Denoiser's thread]
    std::size_t maxOutputFrames(std::size_t frames) const;
    /// The plug-in's delay at the caller's rate, in frames: removed from the output unless
    /// keepLatency. With keepLatency and lowLatencyResampling, at other rates than 48 kHz, plus
    /// the resampler's lag behind RNNoise's blocks (less than one: 75 frames, 1.7 ms, at
    /// 44.1 kHz), so that the output's 10 ms blocks come out whole as soon as they are denoised.
    /// [any thread]
    std::size_t latencyFrames() const;
    /// How far the gate's look-back holds the output back, in frames: the delay a live stream sees
    /// on top of the plug-in's (0 without a gate). [any thread]
    std::size_t gateDelayFrames() const;
    /// Empty when the plug-in's voice activity is read; otherwise why it cannot be (the voice
    /// activity is then empty, and the quality figures that need it too). [any thread]
    const std::string& voiceActivityError() const;

    /// Per channel, the voice-activity probability (0..1) of each 10 ms block of input so far, in
    /// order; empty when bypassed. With keepBlockHistory off, only the blocks still needed are kept
    /// and this starts at firstBlock(). [the Denoiser's thread]
    const std::vector<std::vector<float>>& voiceActivity() const;
    /// The number of the first block voiceActivity() still holds (0 with keepBlockHistory).
    /// [the Denoiser's thread]
    std::size_t firstBlock() const;
    /// The voice activity of the last 10 ms block read, the highest over the channels; nothing
    /// before the first block or when it cannot be read. Kept whatever keepBlockHistory, for a
    /// meter. [the Denoiser's thread]
    std::optional<float> lastVoiceActivity() const;
    /// Levels, limit and gate of every 10 ms block so far (keepBlockHistory only). [the Denoiser's
    /// thread]
    const std::vector<BlockFigures>& blocks() const;
    /// The summary figures of everything so far. [the Denoiser's thread]
    Quality quality() const;

    /// The settings it was made from. [any thread]
    const Settings& settings() const;
    /// The plug-in file that was loaded. [any thread]
    const std::string& pluginPath() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

/// "0.1.0": the library's version. [any thread]
SONOLOOM_DENOISE_API const char* version();
/// The RNNoise library the loaded plug-in uses: its resolved file name ("librnnoise.so.0.4.1"),
/// empty before a Denoiser has loaded the plug-in. [any thread]
SONOLOOM_DENOISE_API std::string rnnoiseLibrary();

}  // namespace sonoloom::denoise
