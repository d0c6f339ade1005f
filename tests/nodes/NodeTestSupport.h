#pragma once

// Helpers shared by the noise filter tests: a deterministic speech-like test signal, buses over
// owned sample storage, and a reference denoiser that calls librnnoise directly.

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>

#include "../support/HostBlock.h"
#include "../support/OwnedBus.h"

#include <rnnoise.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {

constexpr std::uint32_t kFrames = 480;
constexpr std::uint32_t kSampleRate = 48000;
constexpr float kShortScale = 32768.0f;

// Small deterministic generator, so that every run and every platform sees the same signal.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state(seed) {}
    // Uniform in [-1, 1).
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    std::uint32_t state;
};

// Voiced speech-like sound (gliding pitch, harmonics, syllable rhythm and pauses) over broadband
// noise and a mains hum, as 16-bit samples. Blocks in [loudBegin, loudEnd) are driven into
// clipping, which makes RNNoise overshoot the 16-bit range.
inline std::vector<std::int16_t> makeSpeechLikeSignal(std::size_t blocks, std::uint32_t seed,
                                                      std::size_t loudBegin = 0,
                                                      std::size_t loudEnd = 0) {
    constexpr double kPi = 3.14159265358979323846;
    const double rate = kSampleRate;
    Lcg noise(seed);
    std::vector<std::int16_t> samples(blocks * kFrames);
    double phase = 0.0;
    const double pitchOffset = 20.0 * static_cast<double>(seed % 5);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        const double pitch = 120.0 + pitchOffset + 40.0 * std::sin(2.0 * kPi * 0.7 * t);
        phase += 2.0 * kPi * pitch / rate;
        double voiced = 0.0;
        for (int k = 1; k <= 16; ++k) {
            const double frequency = k * pitch;
            const double formants = 0.3 + std::exp(-std::pow((frequency - 700.0) / 250.0, 2.0)) +
                                    0.6 * std::exp(-std::pow((frequency - 1800.0) / 400.0, 2.0));
            voiced += formants / k * std::sin(k * phase);
        }
        const double syllable = std::pow(std::max(0.0, std::sin(2.0 * kPi * 3.3 * t)), 2.0);
        const bool pause = std::fmod(t, 1.6) > 1.2;
        const double speech = pause ? 0.0 : 0.35 * syllable * voiced;
        const double background = 0.04 * noise.next() + 0.01 * std::sin(2.0 * kPi * 50.0 * t);
        const std::size_t block = n / kFrames;
        const double gain = (block >= loudBegin && block < loudEnd) ? 6.0 : 1.0;
        const double value =
            std::clamp(gain * (speech + background) * kShortScale, -32768.0, 32767.0);
        samples[n] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

using sonoloom::test::acceptMonoBlockFormat;
using sonoloom::test::HostBlock;
using sonoloom::test::OwnedBus;

// librnnoise driven directly, the way the node must drive it: whole-number 16-bit samples in,
// denoised in place, truncated toward zero and saturated to 16 bits on the way out.
class ReferenceDenoiser {
public:
    ReferenceDenoiser() : state(rnnoise_create(nullptr)) {}

    // Returns the voice-activity probability of the frame.
    float process(const std::int16_t* in, std::int16_t* out) {
        float frame[kFrames];
        for (std::uint32_t i = 0; i < kFrames; ++i) frame[i] = in[i];
        const float vad = rnnoise_process_frame(state.get(), frame, frame);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            const double whole = std::trunc(static_cast<double>(frame[i]));
            if (whole > 32767.0 || whole < -32768.0) ++saturatedSamples;
            if (std::nearbyint(frame[i]) != whole) ++samplesWhereRoundingDiffers;
            out[i] = static_cast<std::int16_t>(std::clamp(whole, -32768.0, 32767.0));
        }
        return vad;
    }

    // Evidence that a run exercised saturation and truncation (rounding would give other values).
    std::size_t saturatedSamples = 0;
    std::size_t samplesWhereRoundingDiffers = 0;

private:
    struct Deleter {
        void operator()(DenoiseState* s) const { rnnoise_destroy(s); }
    };
    std::unique_ptr<DenoiseState, Deleter> state;
};

}  // namespace sonoloom::extensions::rnnoise::test
