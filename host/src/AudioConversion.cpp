#include <sonoloom/AudioConversion.h>

#include <algorithm>

namespace sonoloom {

namespace {

constexpr float kScale = 32768.0f;

short toShort(float sample) {
    if (sample != sample) return 0;  // NaN
    // Clamp before the cast: converting an out-of-range float to an integer is undefined.
    const float scaled = std::min(std::max(sample * kScale, -32768.0f), 32767.0f);
    // Adding and removing 1.5 * 2^23 rounds to nearest (ties to even) in the default rounding
    // mode without a libm call per sample; exact for every |value| below 2^22.
    constexpr float kRoundingBias = 12582912.0f;
    return static_cast<short>((scaled + kRoundingBias) - kRoundingBias);
}

}  // namespace

void floatToShortInt(const AudioBuffer<float>& source, AudioBuffer<short>& destination) noexcept {
    const std::uint32_t channels =
        std::min(source.getNumberOfChannels(), destination.getNumberOfChannels());
    const std::uint32_t frames =
        std::min(source.getNumberOfFrames(), destination.getNumberOfFrames());
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        const float* in = source.getReadPointer(channel);
        short* out = destination.getWritePointer(channel);
        for (std::uint32_t frame = 0; frame < frames; ++frame) out[frame] = toShort(in[frame]);
    }
}

void shortIntToFloat(const AudioBuffer<short>& source, AudioBuffer<float>& destination) noexcept {
    const std::uint32_t channels =
        std::min(source.getNumberOfChannels(), destination.getNumberOfChannels());
    const std::uint32_t frames =
        std::min(source.getNumberOfFrames(), destination.getNumberOfFrames());
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        const short* in = source.getReadPointer(channel);
        float* out = destination.getWritePointer(channel);
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            out[frame] = static_cast<float>(in[frame]) / kScale;
        }
    }
}

}  // namespace sonoloom
