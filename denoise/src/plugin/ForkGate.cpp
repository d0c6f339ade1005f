#include "plugin/ForkGate.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace sonoloom::denoise {

namespace {

struct GateState {
    std::mutex mutex;
    std::condition_variable idle;
    unsigned open = 0;  // spans in progress; guarded by mutex
};

// Never destroyed: a fork may come while static objects are torn down.
GateState& state() {
    static GateState* gate = [] {
        auto* made = new GateState();
        // Held across fork() by the forking thread, released on both sides.
        ::pthread_atfork(
            [] {
                std::unique_lock<std::mutex> lock(state().mutex);
                state().idle.wait(lock, [] { return state().open == 0; });
                lock.release();
            },
            [] { state().mutex.unlock(); }, [] { state().mutex.unlock(); });
        return made;
    }();
    return *gate;
}

// Set up when the library is loaded, before any thread can make a Denoiser: a fork while the
// first Span was still setting the gate up would leave the child waiting on that set-up for ever.
[[maybe_unused]] const bool setUpAtLoad = (state(), true);

}  // namespace

ForkGate::Span::Span() {
    GateState& gate = state();
    const std::lock_guard<std::mutex> lock(gate.mutex);
    ++gate.open;
}

ForkGate::Span::~Span() {
    GateState& gate = state();
    const std::lock_guard<std::mutex> lock(gate.mutex);
    if (--gate.open == 0) {
        gate.idle.notify_all();
    }
}

}  // namespace sonoloom::denoise
