#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace sonoloom {

// A view of planar audio samples that owns nothing: channel c starts at data + c * numberOfFrames.
// Accessors do no bounds checks in release builds; they run on the audio thread.
template <typename T>
class AudioBuffer {
public:
    AudioBuffer(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames,
                std::uint32_t sampleRate, T* data)
        : numberOfChannels(numberOfChannels),
          numberOfFrames(numberOfFrames),
          sampleRate(sampleRate),
          data(data) {}

    std::uint32_t getNumberOfChannels() const { return numberOfChannels; }
    std::uint32_t getNumberOfFrames() const { return numberOfFrames; }
    std::uint32_t getSampleRate() const { return sampleRate; }

    T getSample(std::uint32_t channel, std::uint32_t frame) const {
        assert(channel < numberOfChannels && frame < numberOfFrames);
        return data[static_cast<std::size_t>(channel) * numberOfFrames + frame];
    }
    void setSample(std::uint32_t channel, std::uint32_t frame, T value) {
        assert(channel < numberOfChannels && frame < numberOfFrames);
        data[static_cast<std::size_t>(channel) * numberOfFrames + frame] = value;
    }

    const T* getReadPointer(std::uint32_t channel) const {
        assert(channel < numberOfChannels);
        return data + static_cast<std::size_t>(channel) * numberOfFrames;
    }
    T* getWritePointer(std::uint32_t channel) {
        assert(channel < numberOfChannels);
        return data + static_cast<std::size_t>(channel) * numberOfFrames;
    }

private:
    std::uint32_t numberOfChannels;
    std::uint32_t numberOfFrames;
    std::uint32_t sampleRate;
    T* data;
};

}  // namespace sonoloom
