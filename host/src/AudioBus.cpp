/*
 * Copies float samples from one bus's buffer into another's, channel by channel, over only the
 * channels and frames both buffers have.
 */
#include <sonoloom/AudioBus.h>

#include <algorithm>
#include <cstring>

namespace sonoloom {

bool AudioBus::copyFrom(const AudioBus& source) noexcept {
    if (buffer == nullptr || source.buffer == nullptr) return false;
    const AudioBuffer<float>& from = *source.buffer;
    const std::uint32_t channels =
        std::min(from.getNumberOfChannels(), buffer->getNumberOfChannels());
    // For example, a 2-channel, 480-frame source copied into a 1-channel, 512-frame bus writes the
    // first 480 frames of channel 0 and returns false.
    const std::uint32_t frames = std::min(from.getNumberOfFrames(), buffer->getNumberOfFrames());
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        const float* in = from.getReadPointer(channel);
        float* out = buffer->getWritePointer(channel);
        // memmove: a bus may be copied onto itself or onto an overlapping view.
        if (in != out) std::memmove(out, in, frames * sizeof(float));
    }
    // The copy happens even when the shapes differ, so false tells the caller the copy was only
    // partial.
    return from.getNumberOfChannels() == buffer->getNumberOfChannels() &&
           from.getNumberOfFrames() == buffer->getNumberOfFrames();
}

}  // namespace sonoloom
