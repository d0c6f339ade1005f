#include <sonoloom/AudioConversion.h>

#include <algorithm>
#include <cmath>

namespace sonoloom {

namespace {

constexpr float kScale = 32768.0f;

short toShort(float sample) {
    if (std::isnan(sample)) return 0;
    // Clamp before the cast: converting an out-of-range float to an integer is undefined.
    const float scaled = std::nearbyint(sample * kScale);
    return static_cast<short>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

void floatToShortInt(const AudioBuffer<float>& source, AudioBuffer<short>& destination) {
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

void shortIntToFloat(const AudioBuffer<short>& source, AudioBuffer<float>& destination) {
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
