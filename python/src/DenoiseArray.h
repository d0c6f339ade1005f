#pragma once

#include <sonoloom/denoise/Settings.h>

#include <pybind11/numpy.h>

namespace sonoloom::python {

// sonoloom.denoise's compiled half: a whole array through one Denoiser (its channel count taken
// from the array), the GIL released meanwhile. Returns the array, or (array, voice activity).
pybind11::object denoiseArray(const pybind11::array& audio, denoise::Settings settings,
                              bool channelsFirst, bool returnVoiceActivity);

}  // namespace sonoloom::python
