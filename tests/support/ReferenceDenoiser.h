#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DenoiseState;

namespace sonoloom::test {

// librnnoise driven directly, the way the node must drive it, without host or plug-in: 480
// whole-number 16-bit samples in, denoised in place, truncated toward zero and saturated to 16 bits
// on the way out. Whoever uses it links RNNoise itself.
class ReferenceDenoiser {
public:
    // RNNoise's own frame, written out: the reference must not take it from the node it checks.
    static constexpr std::size_t kFrame = 480;

    ReferenceDenoiser();
    ~ReferenceDenoiser();
    ReferenceDenoiser(const ReferenceDenoiser&) = delete;
    ReferenceDenoiser& operator=(const ReferenceDenoiser&) = delete;

    // One frame of kFrame samples; returns its voice-activity probability.
    float process(const std::int16_t* in, std::int16_t* out);

    // Evidence that a run exercised saturation and truncation (rounding would give other values).
    std::size_t saturatedSamples = 0;
    std::size_t samplesWhereRoundingDiffers = 0;

private:
    struct Deleter {
        void operator()(DenoiseState* state) const;
    };
    std::unique_ptr<DenoiseState, Deleter> state;
};

}  // namespace sonoloom::test
