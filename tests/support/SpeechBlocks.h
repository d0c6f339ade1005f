#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::test {

// The tests' noisy voice in the node's format: signal::SpeechSynthesizer's talker (peak 0.35) over
// white noise (0.04) and a 50 Hz hum (0.01). The same seed always gives the same samples.
class SpeechBlocks {
public:
    // Two seconds, then it repeats: long enough for RNNoise never to settle on a loop, short
    // enough to make quickly under valgrind.
    static constexpr std::size_t kBlocks = 200;

    // `blocks` blocks as 16-bit whole numbers. Blocks in [loudBegin, loudEnd) are driven six times
    // louder, into clipping, which makes RNNoise overshoot the 16-bit range.
    static std::vector<std::int16_t> shorts(std::size_t blocks, std::uint32_t seed,
                                            std::size_t loudBegin = 0, std::size_t loudEnd = 0);

    explicit SpeechBlocks(std::uint32_t seed = 1);

    // Block `index` (modulo kBlocks) as normalised floats. Reads only: threads may share one.
    void fill(float* out, std::uint64_t index) const;

private:
    std::vector<float> samples;
};

}  // namespace sonoloom::test
