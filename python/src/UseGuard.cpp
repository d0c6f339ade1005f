/*
 * Claims the in-use flag by atomic exchange, so one guard at a time holds it; a losing constructor
 * throws and leaves the holder's flag set.
 */
#include "UseGuard.h"

#include <stdexcept>

namespace sonoloom::python {

UseGuard::UseGuard(std::atomic<bool>& inUse) : inUse(inUse) {
    if (inUse.exchange(true, std::memory_order_acquire)) {
        // pybind11 raises std::runtime_error as RuntimeError.
        throw std::runtime_error(
            "this Denoiser is in use by another thread: give each thread its own Denoiser");
    }
}

UseGuard::~UseGuard() {
    inUse.store(false, std::memory_order_release);
}

}  // namespace sonoloom::python
