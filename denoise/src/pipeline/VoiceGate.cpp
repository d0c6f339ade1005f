/*
 * Turns per-block voice decisions into an open answer delayed by the look-back, and that answer
 * into a gain ramped linearly frame by frame.
 */
#include "pipeline/VoiceGate.h"

#include <algorithm>

namespace sonoloom::denoise {

VoiceGate::VoiceGate(std::size_t holdBlocks, std::size_t lookbackBlocks, std::size_t attackFrames,
                     std::size_t releaseFrames)
    : hold(holdBlocks),
      lookback(lookbackBlocks),
      attackStep(1.0f / static_cast<float>(std::max<std::size_t>(attackFrames, 1))),
      releaseStep(1.0f / static_cast<float>(std::max<std::size_t>(releaseFrames, 1))) {}

bool VoiceGate::advance(bool voice) {
    const std::uint64_t newest = observed++;
    if (voice) {
        lastVoice = newest;
    }
    if (newest < lookback || !lastVoice) {
        return false;
    }
    // Take look-back 5 and hold 20: the decision with newest 30 answers for block 25, which is
    // open if the last voice fell anywhere from block 5 to block 30.
    const std::uint64_t block = newest - lookback;
    // lastVoice never lies beyond block + lookback, so this covers both sides of the block.
    return *lastVoice >= block || block - *lastVoice <= hold;
}

void VoiceGate::rampGains(bool open, float* gains, std::size_t frames) {
    const float target = open ? 1.0f : 0.0f;
    if (!started) {
        started = true;
        gain = target;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        if (gain < target) {
            gain = std::min(target, gain + attackStep);
        } else if (gain > target) {
            gain = std::max(target, gain - releaseStep);
        }
        gains[i] = gain;
    }
}

}  // namespace sonoloom::denoise
