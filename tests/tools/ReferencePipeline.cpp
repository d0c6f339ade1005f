/*
 * Feeds 16-bit input through the reference denoiser frame by frame, with silence appended. It
 * returns the denoised samples and the value each frame's process call returned.
 */
#include "ReferencePipeline.h"

#include "support/ReferenceDenoiser.h"

#include <algorithm>

namespace sonoloom::tools::denoise::test {

ReferenceOutput runReference(const std::vector<std::int16_t>& input, std::size_t extraFrames) {
    constexpr std::size_t kFrame = sonoloom::test::ReferenceDenoiser::kFrame;
    // This rounds up to whole frames, then adds the extra ones. With 480-sample frames, 1000
    // samples and extraFrames 2 give 3+2 = 5 frames of 2400 samples. Empty input with no extra
    // frames yields nothing.
    const std::size_t frames = (input.size() + kFrame - 1) / kFrame + extraFrames;
    std::vector<std::int16_t> padded(frames * kFrame, 0);
    std::copy(input.begin(), input.end(), padded.begin());
    ReferenceOutput output;
    output.samples.resize(frames * kFrame);
    // One denoiser handles every frame in order, so its state carries across frames and the
    // trailing silent frames can bring out the delayed tail.
    sonoloom::test::ReferenceDenoiser reference;
    for (std::size_t f = 0; f < frames; ++f) {
        output.vad.push_back(
            reference.process(padded.data() + f * kFrame, output.samples.data() + f * kFrame));
    }
    return output;
}

}  // namespace sonoloom::tools::denoise::test
