#pragma once

#include <pybind11/numpy.h>

#include <string>

namespace sonoloom::python {

// sonoloom.read and sonoloom.write's compiled halves: whole files through Sonoloom::AudioFile, as
// the command line reads its inputs and writes its outputs, with the GIL released while they work.
class AudioFileAccess {
public:
    // (float32 array (frames, channels), rate). Raises FileNotFoundError, OSError for what is not
    // audio (exit_status as the command line's), KeyboardInterrupt when a signal came. [GIL held]
    static pybind11::tuple read(const std::string& path, bool strict);

    // Writes audio ((frames, channels) or 1-D; float32, float64 or int16) in the container the
    // path's extension or `container` names, at the nearest rate the container holds; the file
    // appears only when complete. Raises FileExistsError unless overwrite, ValueError for a bad
    // container, OSError when it cannot be written. Returns the notes of what the container
    // changed. [GIL held]
    static pybind11::list write(const std::string& path, const pybind11::array& audio,
                                int sampleRate, bool overwrite, const std::string& container);
};

}  // namespace sonoloom::python
