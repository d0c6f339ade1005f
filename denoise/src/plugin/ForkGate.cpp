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
