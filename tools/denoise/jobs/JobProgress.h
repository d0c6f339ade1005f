#pragma once

#include <cstdint>

namespace sonoloom::tools::denoise {

// How a job tells the run how far it is (the command line's progress bar implements it). Every
// worker calls it at once: implementations are thread-safe.
class JobProgress {
public:
    virtual ~JobProgress() = default;

    // Input frames a job is going to read (0 when unknown).
    virtual void addTotal(std::uint64_t frames) = 0;
    virtual void advance(std::uint64_t frames) = 0;
    // The input is read to its end, or a stream was cut short; the outputs are being finished.
    virtual void inputEnded() {}
    virtual void fileDone() = 0;
};

}  // namespace sonoloom::tools::denoise
