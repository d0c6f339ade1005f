#pragma once

#include "AudioLayout.h"

#include <sonoloom/denoise/Denoiser.h>

#include <pybind11/numpy.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::python {

// sonoloom.Denoiser's compiled half: NumPy chunks in and out, the GIL released while the library
// works, and a guard against two threads at once.
class DenoiserBinding {
public:
    // Loads the plug-in and makes the nodes; DenoiseError for bad settings. [GIL held]
    DenoiserBinding(const denoise::Settings& settings, bool channelsFirst);

    pybind11::array process(const pybind11::array& chunk);
    pybind11::array flush();
    std::size_t latency() const;
    const std::string& pluginPath() const;
    // Voice activity of every 10 ms block so far: (blocks, channels), or (channels, blocks).
    pybind11::array voiceActivity();

private:
    AudioLayout outputLayout() const;

    denoise::Denoiser denoiser;
    bool channelsFirst;
    bool flushed = false;
    bool cutShort = false;  // a signal stopped process() inside a chunk
    // The dtype and dimensions of the last chunk: flush() hands back the same.
    std::optional<AudioLayout> lastLayout;
    std::vector<float> scratch;
    std::atomic<bool> inUse{false};
};

}  // namespace sonoloom::python
