#pragma once

#include "AudioLayout.h"
#include "SampleType.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

namespace sonoloom::python {

// A NumPy array read as frames × channels: 1-D is mono, 2-D is (frames, channels) or, with
// channelsFirst, (channels, frames). Any view is read through its own strides, so transposed,
// sliced, reversed and read-only arrays need no NumPy copy first.
class AudioArray {
public:
    // Throws TypeError for a dtype other than float32, float64 and int16, ValueError for a shape
    // that is not audio. [GIL held]
    AudioArray(pybind11::array array, bool channelsFirst);

    std::size_t frames() const { return frameCount; }
    std::size_t channels() const { return channelCount; }
    SampleType sampleType() const { return type; }
    int dimensions() const { return dimensionCount; }
    // How the output of this input is shaped. [any]
    AudioLayout layout() const;

    // Interleaved float samples, full scale ±1.0: the array's own memory when it already is that
    // (aligned float32 in (frames, channels) C order), else converted into `scratch`. [GIL free]
    const float* interleaved(std::vector<float>& scratch) const;

private:
    bool isInterleavedFloat32() const;
    void convertInto(float* destination) const;

    pybind11::array array;  // keeps the memory alive while the GIL is released
    const char* data = nullptr;
    SampleType type = SampleType::Float32;
    int dimensionCount = 1;
    bool channelsFirstLayout = false;
    std::size_t frameCount = 0;
    std::size_t channelCount = 1;
    // In bytes; negative for reversed views.
    std::ptrdiff_t frameStride = 0;
    std::ptrdiff_t channelStride = 0;
};

}  // namespace sonoloom::python
