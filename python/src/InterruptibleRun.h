#pragma once

#include <sonoloom/denoise/Denoiser.h>

#include <cstddef>
#include <vector>

namespace sonoloom::python {

// Feeds a long call to the denoiser piece by piece with the GIL released, taking it back briefly
// between pieces to run Python's signal handlers: Ctrl-C stops a call on a long recording within
// a piece's work, not at its end.
class InterruptibleRun {
public:
    // About 0.1 s of audio at 48 kHz: a few milliseconds of work a channel.
    static constexpr std::size_t kPieceFrames = 4800;

    // Appends to output as Denoiser::process does. [GIL held] Throws pybind11::error_already_set
    // (KeyboardInterrupt, or what a handler raised) when a signal handler raises; the frames
    // before that point have gone in and their output is in `output`.
    static void process(denoise::Denoiser& denoiser, const float* input, std::size_t frames,
                        std::vector<float>& output);
};

}  // namespace sonoloom::python
