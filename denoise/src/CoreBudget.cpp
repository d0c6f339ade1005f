/*
 * Shares spare cores among Denoisers through one atomic count: tryTake() takes as many as it can
 * of those wanted, and give() puts cores back.
 */
#include <sonoloom/denoise/CoreBudget.h>

#include <algorithm>

namespace sonoloom::denoise {

unsigned CoreBudget::tryTake(unsigned wanted) {
    unsigned available = spare.load(std::memory_order_relaxed);
    for (;;) {
        const unsigned taken = std::min(available, wanted);
        if (taken == 0) {
            return 0;
        }
        // A failed exchange reloads available with the current count, so the loop retries with
        // fresh numbers until it succeeds or finds none spare.
        if (spare.compare_exchange_weak(available, available - taken, std::memory_order_relaxed)) {
            return taken;
        }
    }
}

void CoreBudget::give(unsigned cores) {
    spare.fetch_add(cores, std::memory_order_relaxed);
}

}  // namespace sonoloom::denoise
