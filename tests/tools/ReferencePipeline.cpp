#include "ReferencePipeline.h"

#include <rnnoise.h>

#include <algorithm>

namespace sonoloom::tools::denoise::test {

ReferenceOutput runReference(const std::vector<std::int16_t>& input, std::size_t extraFrames) {
    constexpr std::size_t kFrame = 480;
    const std::size_t frames = (input.size() + kFrame - 1) / kFrame + extraFrames;
    ReferenceOutput output;
    output.samples.resize(frames * kFrame);
    DenoiseState* state = rnnoise_create(nullptr);
    float frame[kFrame];
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < kFrame; ++i) {
            const std::size_t index = f * kFrame + i;
            frame[i] = index < input.size() ? static_cast<float>(input[index]) : 0.0f;
        }
        output.vad.push_back(rnnoise_process_frame(state, frame, frame));
        for (std::size_t i = 0; i < kFrame; ++i) {
            const float clamped = std::clamp(frame[i], -32768.0f, 32767.0f);
            output.samples[f * kFrame + i] = static_cast<std::int16_t>(clamped);
        }
    }
    rnnoise_destroy(state);
    return output;
}

}  // namespace sonoloom::tools::denoise::test
