/*
 * Splits one denoiser call into fixed-size pieces, checking for signals between them.
 */
#include "InterruptibleRun.h"

#include <pybind11/pybind11.h>

#include <algorithm>

namespace py = pybind11;

namespace sonoloom::python {

void InterruptibleRun::process(denoise::Denoiser& denoiser, const float* input, std::size_t frames,
                               std::vector<float>& output) {
    const std::size_t channels = denoiser.settings().channels;
    py::gil_scoped_release released;
    // 10000 frames go in as 4800, 4800 and 400. Signals are checked after the first two pieces but
    // not after the last, so a call that has fed everything never raises.
    for (std::size_t offset = 0; offset < frames; offset += kPieceFrames) {
        const std::size_t count = std::min(kPieceFrames, frames - offset);
        denoiser.process(input + offset * channels, count, output);
        if (offset + count < frames) {
            const py::gil_scoped_acquire acquired;
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
        }
    }
}

}  // namespace sonoloom::python
