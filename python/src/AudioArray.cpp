/*
 * Reads a NumPy array as audio frames through its own byte strides. The constructor first brings a
 * foreign byte order to native, then picks the sample type. It takes the frame and channel axes
 * from the dimension count and channelsFirst, and refuses a bad dtype, shape or channel count.
 * interleaved either hands out the array's memory directly, when it already is packed, aligned
 * float32 frames by channels, or converts every sample into the caller's scratch through
 * readSample. That conversion widens or scales each sample to float. The held py::array keeps the
 * memory behind data alive.
 */
#include "AudioArray.h"

#include <sonoloom/denoise/Settings.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace py = pybind11;

namespace sonoloom::python {
namespace {

// As many as the library takes: more are refused with a hint, as such an array is likelier
// (channels, frames) read the wrong way round.
constexpr std::size_t kMaxChannels = denoise::Settings::kMaxChannels;

// isinstance on array_t tests the dtype. For an unknown dtype, type is left untouched and false is
// returned.
bool sampleTypeOf(const py::array& array, SampleType& type) {
    if (py::isinstance<py::array_t<float>>(array)) {
        type = SampleType::Float32;
    } else if (py::isinstance<py::array_t<double>>(array)) {
        type = SampleType::Float64;
    } else if (py::isinstance<py::array_t<std::int16_t>>(array)) {
        type = SampleType::Int16;
    } else {
        return false;
    }
    return true;
}

// The same dtype in the other byte order (">f4" from a file): read after one NumPy conversion.
py::array inNativeByteOrder(const py::array& array) {
    const py::dtype dtype = array.dtype();
    // NumPy reports native order as '=', so '<' or '>' means the foreign one. Other dtypes are
    // returned as they are, so sampleTypeOf refuses them under their own name.
    const bool swapped = dtype.byteorder() == '>' || dtype.byteorder() == '<';
    const bool known = (dtype.kind() == 'f' && (dtype.itemsize() == 4 || dtype.itemsize() == 8)) ||
                       (dtype.kind() == 'i' && dtype.itemsize() == 2);
    if (!swapped || !known) {
        return array;
    }
    return py::array::ensure(array.attr("astype")(dtype.attr("newbyteorder")("=")));
}

std::string dtypeName(const py::array& array) {
    return py::str(array.dtype()).cast<std::string>();
}

// The hint points to the other orientation of a 2-D array.
std::string channelHint(bool channelsFirst) {
    return channelsFirst ? "; for an array of (frames, channels) leave channels_first off"
                         : "; for an array of (channels, frames) pass channels_first=True";
}

// memcpy reads each sample without assuming alignment, which a sliced or strided view need not
// have.
float readSample(const char* at, SampleType type) {
    switch (type) {
        case SampleType::Float32: {
            float value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }
        case SampleType::Float64: {
            double value;
            std::memcpy(&value, at, sizeof value);
            // Beyond float's range the cast is undefined: such a sample is as unusable as an
            // infinite one, which the denoiser takes as 0 and counts.
            if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
                return std::numeric_limits<float>::infinity();
            }
            return static_cast<float>(value);
        }
        case SampleType::Int16: {
            std::int16_t value;
            std::memcpy(&value, at, sizeof value);
            // The int16 scale maps -32768 to -1.0 and 32767 to about 0.99997.
            return static_cast<float>(value) * (1.0f / 32768.0f);
        }
    }
    // Reached only for a value outside the enum.
    return 0.0f;
}

}  // namespace

// array is declared before dimensionCount, so ndim is read from the array in native byte order.
AudioArray::AudioArray(py::array input, bool channelsFirst)
    : array(inNativeByteOrder(input)),
      dimensionCount(static_cast<int>(array.ndim())),
      channelsFirstLayout(channelsFirst) {
    if (!sampleTypeOf(array, type)) {
        throw py::type_error("audio of dtype " + dtypeName(array) +
                             ": float32, float64 (full scale 1.0) or int16 expected");
    }
    if (dimensionCount != 1 && dimensionCount != 2) {
        throw py::value_error("audio with " + std::to_string(dimensionCount) +
                              " dimensions: 1 (mono) or 2 (frames, channels) expected");
    }
    // A 1-D array uses axis 0. Shape (2, 1000) with channelsFirst gives 1000 frames on axis 1 and
    // 2 channels on axis 0.
    const int frameAxis = dimensionCount == 2 && channelsFirst ? 1 : 0;
    frameCount = static_cast<std::size_t>(array.shape(frameAxis));
    frameStride = array.strides(frameAxis);
    // A 1-D array keeps one channel and a channel stride of 0.
    if (dimensionCount == 2) {
        const int channelAxis = 1 - frameAxis;
        channelCount = static_cast<std::size_t>(array.shape(channelAxis));
        channelStride = array.strides(channelAxis);
    }
    // Shape (1000, 0), for example, is refused here rather than giving frames with no samples.
    if (channelCount == 0) {
        throw py::value_error("audio with 0 channels" + channelHint(channelsFirst));
    }
    if (channelCount > kMaxChannels) {
        throw py::value_error("audio with " + std::to_string(channelCount) +
                              " channels, more than " + std::to_string(kMaxChannels) +
                              channelHint(channelsFirst));
    }
    data = static_cast<const char*>(array.data());
}

AudioLayout AudioArray::layout() const {
    return AudioLayout(type, dimensionCount, channelsFirstLayout, channelCount);
}

// When nothing is copied, the returned pointer lives as long as this object; otherwise it lives as
// long as scratch. Zero frames still give a non-null pointer, to a static zero.
const float* AudioArray::interleaved(std::vector<float>& scratch) const {
    if (isInterleavedFloat32()) {
        return reinterpret_cast<const float*>(data);
    }
    if (frameCount == 0) {
        static const float nothing = 0.0f;
        return &nothing;
    }
    // Sized to frames times channels, one float per sample.
    scratch.resize(frameCount * channelCount);
    convertInto(scratch.data());
    return scratch.data();
}

bool AudioArray::isInterleavedFloat32() const {
    // Any other dtype, no frames or a misaligned start is converted instead.
    if (type != SampleType::Float32 || frameCount == 0 ||
        reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
        return false;
    }
    // A stride along an axis of length 1 says nothing about the layout.
    const auto sampleSize = static_cast<std::ptrdiff_t>(sizeof(float));
    // A C-order (1000, 2) float32 array has strides 8 and 4 and is read directly. A C-order (2,
    // 1000) array read with channelsFirst has a channel stride of 4000, so it is converted.
    const bool channelsPacked = channelCount == 1 || channelStride == sampleSize;
    const bool framesPacked =
        frameCount == 1 || frameStride == sampleSize * static_cast<std::ptrdiff_t>(channelCount);
    return channelsPacked && framesPacked;
}

// Frames are the outer loop and channels the inner one, which gives interleaved output. Offsets
// are signed, so the negative strides of reversed views step backwards correctly.
void AudioArray::convertInto(float* destination) const {
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        const char* frameStart = data + static_cast<std::ptrdiff_t>(frame) * frameStride;
        for (std::size_t channel = 0; channel < channelCount; ++channel) {
            *destination++ =
                readSample(frameStart + static_cast<std::ptrdiff_t>(channel) * channelStride, type);
        }
    }
}

}  // namespace sonoloom::python
