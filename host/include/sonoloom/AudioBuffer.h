#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace sonoloom {

// A view of planar audio samples that owns nothing: channel c starts at data + c * numberOfFrames.
// Accessors do no bounds checks in release builds.
//
// Threads: [any thread], one thread at a time per buffer; the host hands a buffer to the audio
// thread for the length of one process call. Every member is real-time safe: it neither
// allocates, locks, logs nor throws.
template <typename T>
class AudioBuffer {
public:
    // [any thread] Real-time safe.
    AudioBuffer(std::uint32_t numberOfChannels, std::uint32_t numberOfFrames,
                std::uint32_t sampleRate, T* data) noexcept
        : numberOfChannels(numberOfChannels),
          numberOfFrames(numberOfFrames),
          sampleRate(sampleRate),
          data(data) {}

    // [audio thread] or any thread that holds the buffer. Real-time safe.
    std::uint32_t getNumberOfChannels() const noexcept { return numberOfChannels; }
    std::uint32_t getNumberOfFrames() const noexcept { return numberOfFrames; }
    std::uint32_t getSampleRate() const noexcept { return sampleRate; }

    // [audio thread] or any thread that holds the buffer. Real-time safe.
    T getSample(std::uint32_t channel, std::uint32_t frame) const noexcept {
        assert(channel < numberOfChannels && frame < numberOfFrames);
        return data[static_cast<std::size_t>(channel) * numberOfFrames + frame];
    }
    void setSample(std::uint32_t channel, std::uint32_t frame, T value) noexcept {
        assert(channel < numberOfChannels && frame < numberOfFrames);
        data[static_cast<std::size_t>(channel) * numberOfFrames + frame] = value;
    }

    // [audio thread] or any thread that holds the buffer. Real-time safe.
    const T* getReadPointer(std::uint32_t channel) const noexcept {
        assert(channel < numberOfChannels);
        return data + static_cast<std::size_t>(channel) * numberOfFrames;
    }
    T* getWritePointer(std::uint32_t channel) noexcept {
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
