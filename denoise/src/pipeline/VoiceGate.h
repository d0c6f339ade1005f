#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace sonoloom::denoise {

// The voice gate of one channel (or of all channels, when linked), in 10 ms blocks. Block k is
// open when any block from k - hold to k + lookback has voice, so the gate opens `lookback`
// blocks before a speech onset and stays open `hold` blocks after the last voiced block. Its gain
// ramps linearly between closed (0) and open (1), never jumps.
//
// The voice decision of block k + lookback is needed to know block k: the caller delays the audio
// by the look-back, which on a live stream is added latency.
class VoiceGate {
public:
    // Ramps in frames: attack (closed to open) and release (open to closed).
    VoiceGate(std::size_t holdBlocks, std::size_t lookbackBlocks, std::size_t attackFrames,
              std::size_t releaseFrames);

    // Takes the voice decision of the next block of voice activity, block n (0, 1, ...), and
    // returns whether block n - lookback is open. Blocks before the first count as closed.
    bool advance(bool voice);

    // Gains for the next `frames` frames, moving towards open or closed at the ramp rate. The
    // first block starts at its own target, so a file that opens with speech is not ramped in.
    void rampGains(bool open, float* gains, std::size_t frames);

    float getGain() const { return gain; }

private:
    // Unsigned block counts compared by their distance, so no hold or look-back can overflow them.
    const std::uint64_t hold;
    const std::uint64_t lookback;
    const float attackStep;
    const float releaseStep;
    std::uint64_t observed = 0;
    std::optional<std::uint64_t> lastVoice;
    float gain = 0.0f;
    bool started = false;
};

}  // namespace sonoloom::denoise
