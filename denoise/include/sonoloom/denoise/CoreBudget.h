#pragma once

#include <sonoloom/denoise/Export.h>

#include <atomic>

namespace sonoloom::denoise {

/// Cores that several Denoisers share (see Settings::sharedCores): each process() call borrows
/// what it can for its channels beyond the first and gives them back before it returns, so the
/// Denoisers of a program together never run more threads than the budget allows. The command line
/// gives it the cores of -j that no file worker holds; a worker out of files gives its own core.
/// Thread-safe: any thread may take and give at any time; neither waits nor allocates.
class SONOLOOM_DENOISE_API CoreBudget {
public:
    /// A budget of `spareCores` cores to lend.
    explicit CoreBudget(unsigned spareCores) : spare(spareCores) {}

    CoreBudget(const CoreBudget&) = delete;
    CoreBudget& operator=(const CoreBudget&) = delete;

    /// Takes up to `wanted` cores without waiting; returns how many it took.
    unsigned tryTake(unsigned wanted);
    /// Gives back `cores` taken before (or, from a worker out of work, its own core).
    void give(unsigned cores);

private:
    std::atomic<unsigned> spare;
};

}  // namespace sonoloom::denoise
