#pragma once

#include "SampleType.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

namespace sonoloom::python {

// The dtype and shape that arrays handed back to Python take: those of the input.
class AudioLayout {
public:
    AudioLayout(SampleType type, int dimensions, bool channelsFirst, std::size_t channels);

    // Interleaved float samples as an array of this layout: float32 (frames, channels) takes the
    // vector over without a copy; int16 is rounded and saturated. [GIL held]
    pybind11::array toArray(std::vector<float>&& interleaved) const;
    // Voice activity (one vector of blocks per channel) as float32 (blocks, channels), (channels,
    // blocks) with channelsFirst, or (blocks,) for 1-D audio. [GIL held]
    pybind11::array voiceActivity(const std::vector<std::vector<float>>& perChannel) const;

    SampleType sampleType() const { return type; }
    int dimensions() const { return dimensionCount; }

private:
    std::vector<pybind11::ssize_t> shapeOf(std::size_t frames) const;

    SampleType type;
    int dimensionCount;
    bool channelsFirst;
    std::size_t channelCount;
};

}  // namespace sonoloom::python
