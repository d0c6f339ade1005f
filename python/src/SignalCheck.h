#pragma once

#include <sonoloom/denoisefile/FileObserver.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

namespace sonoloom::python {

// Between chunks of a file, takes the GIL for a moment to run Python's signal handlers: Ctrl-C
// stops a job within a chunk's work. What a handler raised is kept for the caller to raise again.
// Handlers run on the main thread only, so only there is the GIL taken, and at most every 20 ms:
// each taking may wait for a busy thread's turn to end.
class SignalCheck : public denoisefile::FileObserver {
public:
    // Made on the calling thread, GIL held.
    SignalCheck();

    // [GIL free] True once a handler raised: the caller stops.
    bool check();
    void read(const float*, std::size_t) override { check(); }

    // [GIL held] Raises what a handler raised, if one did.
    void raiseIfSignalled();

    // Set once a handler raised; FileSettings::interrupted for a FileDenoiser.
    std::atomic<bool> stop{false};

private:
    const bool mainThread;
    std::chrono::steady_clock::time_point lastCheck{};
    std::optional<pybind11::error_already_set> raised;
};

}  // namespace sonoloom::python
