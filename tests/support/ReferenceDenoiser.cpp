/*
 * Runs one RNNoise state frame by frame: the samples go in as floats with their 16-bit values, are
 * denoised in place and come back truncated toward zero and clamped to 16 bits.
 */
#include "ReferenceDenoiser.h"

#include <rnnoise.h>

#include <algorithm>
#include <cmath>

namespace sonoloom::test {

void ReferenceDenoiser::Deleter::operator()(DenoiseState* denoiser) const {
    rnnoise_destroy(denoiser);
}

ReferenceDenoiser::ReferenceDenoiser() : state(rnnoise_create(nullptr)) {}

ReferenceDenoiser::~ReferenceDenoiser() = default;

float ReferenceDenoiser::process(const std::int16_t* in, std::int16_t* out) {
    float frame[kFrame];
    for (std::size_t i = 0; i < kFrame; ++i) frame[i] = in[i];
    const float vad = rnnoise_process_frame(state.get(), frame, frame);
    for (std::size_t i = 0; i < kFrame; ++i) {
        // Example: 40000.7 truncates to 40000, counts as saturated and is written as 32767; 2.6
        // truncates to 2 while nearbyint gives 3, so it counts where rounding differs.
        const double whole = std::trunc(static_cast<double>(frame[i]));
        if (whole > 32767.0 || whole < -32768.0) ++saturatedSamples;
        if (std::nearbyint(frame[i]) != whole) ++samplesWhereRoundingDiffers;
        out[i] = static_cast<std::int16_t>(std::clamp(whole, -32768.0, 32767.0));
    }
    return vad;
}

}  // namespace sonoloom::test
