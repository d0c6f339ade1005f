#pragma once

#include <cstdint>

namespace sonoloom::extensions::rnnoise {

// Narrows one denoised RNNoise sample to 16 bits: the fractional part is dropped (toward zero) and
// values beyond the 16-bit range saturate. RNNoise can overshoot on loud input, and a plain cast of
// such a value is undefined behaviour that comes out as a click. NaN, which a cast cannot carry
// either, gives silence.
inline std::int16_t truncateToShortSample(float value) {
    if (value >= 32767.0f) {
        return 32767;
    }
    if (value <= -32768.0f) {
        return -32768;
    }
    if (value != value) {
        return 0;
    }
    return static_cast<std::int16_t>(value);
}

}  // namespace sonoloom::extensions::rnnoise
