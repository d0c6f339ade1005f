#pragma once

// Audio helpers shared by the stress, leak, soak and fuzz programs: owned mono blocks in the node's
// one format and a deterministic, noisy voice-like test signal.

#include "HostBlock.h"
#include "OwnedBus.h"
#include "SpeechBlocks.h"

#include <sonoloom/AudioBusFormat.h>

#include <NoiseFilterNode.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sonoloom::hardening {

constexpr std::uint32_t kFrames = extensions::rnnoise::NoiseFilterNode::kBlockFrames;
constexpr std::uint32_t kSampleRate = extensions::rnnoise::NoiseFilterNode::kSampleRate;

inline AudioBusFormat nodeFormat() {
    return AudioBusFormat{kSampleRate, extensions::rnnoise::NoiseFilterNode::kChannels, kFrames};
}

using test::acceptMonoBlockFormat;
using test::HostBlock;
using test::OwnedBus;

// Block `index` of the tests' noisy voice (SpeechBlocks), normalised; other seeds start elsewhere
// in it. The same (index, seed) always gives the same samples, on every thread.
inline void fillVoiceLikeBlock(float* out, std::uint64_t index, std::uint32_t seed = 1) {
    static const test::SpeechBlocks voice;
    voice.fill(out, index + std::uint64_t{seed} * 97);
}

// True when every sample is a finite number within [-1, 1].
inline bool finiteAndInRange(const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]) || samples[i] < -1.0f || samples[i] > 1.0f) return false;
    }
    return true;
}

}  // namespace sonoloom::hardening
