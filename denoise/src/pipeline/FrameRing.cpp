/*
 * Keeps one fixed-size circular buffer per channel. push and pushSilence write just after the
 * newest pending frame, copy reads one channel relative to the oldest frame, and drop advances the
 * front. The fields front and count are shared by all channels, so each channel always holds the
 * same number of pending frames. Writes wrap index by index over storage made in the constructor.
 */
#include "pipeline/FrameRing.h"

#include <algorithm>
#include <stdexcept>

namespace sonoloom::denoise {

// Every channel gets capacity zeroed samples. capacity() reads the first channel's length, so a
// ring made with zero channels reports capacity 0.
FrameRing::FrameRing(unsigned channels, std::size_t capacity)
    : storage(channels, std::vector<float>(capacity, 0.0f)) {}

void FrameRing::push(const std::vector<std::vector<float>>& source, std::size_t offset,
                     std::size_t frames) {
    // Checked before anything is written, so on a throw no sample is stored and count is
    // unchanged.
    if (count + frames > capacity()) {
        throw std::length_error("FrameRing: more frames pending than it was made for");
    }
    const std::size_t size = capacity();
    for (std::size_t c = 0; c < storage.size(); ++c) {
        // The write position restarts for each channel one past the newest frame: with capacity 8,
        // front 6 and count 3 it is (6 + 3) % 8 = 1.
        std::size_t at = (front + count) % size;
        for (std::size_t i = 0; i < frames; ++i) {
            storage[c][at] = source[c][offset + i];
            at = at + 1 == size ? 0 : at + 1;
        }
    }
    count += frames;
}

void FrameRing::pushSilence(std::size_t frames) {
    if (count + frames > capacity()) {
        throw std::length_error("FrameRing: more frames pending than it was made for");
    }
    const std::size_t size = capacity();
    for (auto& channel : storage) {
        std::size_t at = (front + count) % size;
        for (std::size_t i = 0; i < frames; ++i) {
            channel[at] = 0.0f;
            at = at + 1 == size ? 0 : at + 1;
        }
    }
    count += frames;
}

void FrameRing::copy(unsigned channel, std::size_t from, std::size_t frames,
                     float* destination) const {
    const std::size_t size = capacity();
    std::size_t at = (front + from) % size;
    const std::vector<float>& samples = storage[channel];
    for (std::size_t i = 0; i < frames; ++i) {
        destination[i] = samples[at];
        at = at + 1 == size ? 0 : at + 1;
    }
}

void FrameRing::drop(std::size_t frames) {
    // Dropping more than is pending empties the ring instead of failing.
    frames = std::min(frames, count);
    // Guards the modulo, since a ring with no channels has capacity 0.
    if (capacity() > 0) {
        front = (front + frames) % capacity();
    }
    count -= frames;
}

}  // namespace sonoloom::denoise
