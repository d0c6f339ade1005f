#pragma once

// Audio helpers shared by the stress, leak, soak and fuzz programs: owned mono blocks in the node's
// one format and a deterministic, noisy voice-like test signal.

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>

#include "../support/HostBlock.h"
#include "../support/OwnedBus.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::hardening {

constexpr std::uint32_t kFrames = 480;
constexpr std::uint32_t kSampleRate = 48000;

inline AudioBusFormat nodeFormat() {
    return AudioBusFormat{kSampleRate, 1, kFrames};
}

using test::acceptMonoBlockFormat;
using test::HostBlock;
using test::OwnedBus;

// Block `index` of a harmonic tone with a syllable-like envelope over white noise, in [-0.5, 0.5].
// The same (index, seed) always gives the same samples, on every thread.
inline void fillVoiceLikeBlock(float* out, std::uint64_t index, std::uint32_t seed = 1) {
    constexpr double kTwoPi = 6.283185307179586;
    std::uint32_t noise = seed * 2654435761u + static_cast<std::uint32_t>(index) * 40503u + 1u;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(index * kFrames + i) / kSampleRate;
        const double envelope = 0.5 + 0.5 * std::sin(kTwoPi * 3.0 * t);
        const double voice = 0.2 * std::sin(kTwoPi * 150.0 * t) +
                             0.1 * std::sin(kTwoPi * 300.0 * t) +
                             0.05 * std::sin(kTwoPi * 450.0 * t);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) - 0.5;
        out[i] = static_cast<float>(envelope * voice + 0.1 * white);
    }
}

// True when every sample is a finite number within [-1, 1].
inline bool finiteAndInRange(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]) || samples[i] < -1.0f || samples[i] > 1.0f) return false;
    }
    return true;
}

}  // namespace sonoloom::hardening
