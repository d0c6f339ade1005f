#pragma once

#include <atomic>

namespace sonoloom::tools::denoise {

// The cores of one run (-j) that no file worker holds right now. A job borrows from it to run its
// channels side by side, one chunk at a time, and gives the cores back after the chunk; a file
// worker that runs out of files gives its own core. So the run never has more threads working than
// -j, and a file that is left alone still gets every core.
class CoreBudget {
public:
    explicit CoreBudget(unsigned spareCores) : spare(spareCores) {}

    CoreBudget(const CoreBudget&) = delete;
    CoreBudget& operator=(const CoreBudget&) = delete;

    // Takes up to `wanted` cores without waiting; returns how many it took.
    unsigned tryTake(unsigned wanted);
    void give(unsigned cores);

private:
    std::atomic<unsigned> spare;
};

}  // namespace sonoloom::tools::denoise
