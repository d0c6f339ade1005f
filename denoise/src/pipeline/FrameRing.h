#pragma once

#include <cstddef>
#include <vector>

namespace sonoloom::denoise {

// A fixed-capacity FIFO of multichannel audio: frames go in at the back and are read and dropped
// at the front. The storage is made once, so pushing and popping never allocate.
class FrameRing {
public:
    FrameRing(unsigned channels, std::size_t capacity);

    std::size_t size() const { return count; }
    std::size_t capacity() const { return storage.empty() ? 0 : storage[0].size(); }

    // Appends frames [offset, offset + frames) of each channel. Throws std::length_error when they
    // do not fit: the caller sized the ring too small.
    void push(const std::vector<std::vector<float>>& source, std::size_t offset,
              std::size_t frames);
    // Appends frames of silence.
    void pushSilence(std::size_t frames);
    // Copies frames [from, from + frames) counted from the front of channel c into destination.
    void copy(unsigned channel, std::size_t from, std::size_t frames, float* destination) const;
    void drop(std::size_t frames);

private:
    std::vector<std::vector<float>> storage;
    std::size_t front = 0;
    std::size_t count = 0;
};

}  // namespace sonoloom::denoise
