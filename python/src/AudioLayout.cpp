/*
 * Turns the library's interleaved float output back into NumPy arrays that match the caller's
 * input in dtype, rank and axis order. shapeOf gives the 1-D or 2-D shape in the order that
 * channelsFirst sets. toArray hands the vector itself to NumPy when float32 frames-first memory
 * already matches. Otherwise it allocates an array of the input's dtype and writes each sample in
 * by stride, with the GIL released. voiceActivity lays out per-channel block values in the same
 * order, always as float32.
 */
#include "AudioLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace py = pybind11;

namespace sonoloom::python {
namespace {

// Maps floats in [-1, 1] to int16 by scaling by 32768 and rounding with nearbyint. For example,
// 0.5 becomes 16384, 1.0 gives 32768 and is held at 32767, and anything at or below -1.0 ends at
// -32768. NaN becomes silence.
std::int16_t toInt16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::nearbyint(sample * 32768.0f);
    // The clamps come before the cast because converting a float outside int16's range is
    // undefined. Infinities are caught here too.
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<std::int16_t>(scaled);
}

// memcpy writes through a byte address, so the destination needs no particular alignment.
void writeSample(char* at, SampleType type, float sample) {
    switch (type) {
        case SampleType::Float32:
            std::memcpy(at, &sample, sizeof sample);
            break;
        case SampleType::Float64: {
            const double wide = sample;
            std::memcpy(at, &wide, sizeof wide);
            break;
        }
        case SampleType::Int16: {
            const std::int16_t narrow = toInt16(sample);
            std::memcpy(at, &narrow, sizeof narrow);
            break;
        }
    }
}

// Float32 is the fallthrough, so any value not named above also maps to float32.
py::dtype dtypeOf(SampleType type) {
    switch (type) {
        case SampleType::Float64:
            return py::dtype::of<double>();
        case SampleType::Int16:
            return py::dtype::of<std::int16_t>();
        case SampleType::Float32:
            break;
    }
    return py::dtype::of<float>();
}

}  // namespace

AudioLayout::AudioLayout(SampleType type, int dimensions, bool channelsFirst, std::size_t channels)
    : type(type),
      dimensionCount(dimensions),
      channelsFirst(channelsFirst),
      channelCount(channels) {}

// 1-D audio drops the channel axis; otherwise channelsFirst sets the order, so 480 frames of 2
// channels give (2, 480) or (480, 2).
std::vector<py::ssize_t> AudioLayout::shapeOf(std::size_t frames) const {
    const auto frameCount = static_cast<py::ssize_t>(frames);
    const auto channels = static_cast<py::ssize_t>(channelCount);
    if (dimensionCount == 1) {
        return {frameCount};
    }
    return channelsFirst ? std::vector<py::ssize_t>{channels, frameCount}
                         : std::vector<py::ssize_t>{frameCount, channels};
}

py::array AudioLayout::toArray(std::vector<float>&& interleaved) const {
    // channelCount must be non-zero and the vector should hold whole frames; a trailing partial
    // frame is not counted.
    const std::size_t frames = interleaved.size() / channelCount;
    const auto shape = shapeOf(frames);
    // Interleaved float32 already is row-major (frames, channels). With one channel, (1, frames)
    // has the same memory order, so both cases avoid a copy.
    if (type == SampleType::Float32 && (!channelsFirst || channelCount == 1)) {
        auto owned = std::make_unique<std::vector<float>>(std::move(interleaved));
        const float* samples = owned->data();
        // The capsule deletes the vector when the array dies. release() comes only after the
        // capsule exists, so if building the capsule throws, unique_ptr still frees the vector.
        py::capsule owner(owned.get(),
                          [](void* vector) { delete static_cast<std::vector<float>*>(vector); });
        owned.release();
        return py::array(py::dtype::of<float>(), shape, samples, owner);
    }
    py::array output(dtypeOf(type), shape);
    // The frame axis is 1 only for 2-D channels-first. For example, int16 with 2 channels and
    // shape (2, n) has strides (2n, 2), giving a frame stride of 2 and a channel stride of 2n. For
    // 1-D the channel stride is 0.
    const int frameAxis = dimensionCount == 2 && channelsFirst ? 1 : 0;
    const py::ssize_t frameStride = output.strides(frameAxis);
    const py::ssize_t channelStride = dimensionCount == 2 ? output.strides(1 - frameAxis) : 0;
    char* base = static_cast<char*>(output.mutable_data());
    {
        // The GIL is dropped only around the raw memory loop, after the array is allocated and its
        // strides and data pointer are read, because those calls need it.
        py::gil_scoped_release released;
        const float* sample = interleaved.data();
        for (std::size_t frame = 0; frame < frames; ++frame) {
            char* frameStart = base + static_cast<py::ssize_t>(frame) * frameStride;
            for (std::size_t channel = 0; channel < channelCount; ++channel) {
                writeSample(frameStart + static_cast<py::ssize_t>(channel) * channelStride, type,
                            *sample++);
            }
        }
    }
    return output;
}

py::array AudioLayout::voiceActivity(const std::vector<std::vector<float>>& perChannel) const {
    // Empty when there is none (bypassed); the channels' counts agree, the least is taken anyway.
    std::size_t blocks = 0;
    // When the count of vectors differs from channelCount, as when none were kept, blocks stays 0
    // and an empty array of the right rank comes back.
    if (perChannel.size() == channelCount) {
        blocks = perChannel.front().size();
        for (const auto& channel : perChannel) {
            blocks = std::min(blocks, channel.size());
        }
    }
    py::array_t<float> output(shapeOf(blocks));
    float* values = output.mutable_data();
    for (std::size_t block = 0; block < blocks; ++block) {
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            // This indexes a C-contiguous array. With 4 blocks and 2 channels, block 2 of channel
            // 1 lands at 1*4+2 = 6 channels-first, or at 2*2+1 = 5 otherwise.
            const std::size_t index =
                channelsFirst ? channel * blocks + block : block * channelCount + channel;
            values[index] = perChannel[channel][block];
        }
    }
    return output;
}

}  // namespace sonoloom::python
