/*
 * Polls Python signal handlers from native work: on the main thread, at most every 20 ms, check
 * takes the GIL and runs them, keeping any raised error for raiseIfSignalled to rethrow later
 * under the GIL.
 */
#include "SignalCheck.h"

namespace py = pybind11;

namespace sonoloom::python {

namespace {

constexpr std::chrono::milliseconds kInterval{20};

bool onMainThread() {
    const py::module_ threading = py::module_::import("threading");
    return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

}  // namespace

SignalCheck::SignalCheck() : mainThread(onMainThread()) {}

bool SignalCheck::check() {
    const auto now = std::chrono::steady_clock::now();
    if (!mainThread || stop.load() || now - lastCheck < kInterval) {
        return stop.load();
    }
    lastCheck = now;
    const py::gil_scoped_acquire acquired;
    if (PyErr_CheckSignals() != 0) {
        // Constructing it takes and clears the pending Python error.
        raised.emplace();
        stop.store(true);
    }
    return stop.load();
}

void SignalCheck::raiseIfSignalled() {
    if (raised) {
        raised->restore();
        raised.reset();
        throw py::error_already_set();
    }
}

}  // namespace sonoloom::python
