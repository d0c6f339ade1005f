#pragma once

#include <atomic>

namespace sonoloom::python {

// Marks a Denoiser as in use for the guard's lifetime. A second thread that tries to use it at the
// same time gets RuntimeError instead of a data race: the GIL is released while it works.
class UseGuard {
public:
    explicit UseGuard(std::atomic<bool>& inUse);
    ~UseGuard();
    UseGuard(const UseGuard&) = delete;
    UseGuard& operator=(const UseGuard&) = delete;

private:
    std::atomic<bool>& inUse;
};

}  // namespace sonoloom::python
