#pragma once

#include <atomic>

namespace sonoloom::tools::denoise {

// How the tool hears Ctrl-C and friends. The handlers only set a flag, which the file loops check
// between chunks, so every job ends cleanly: temporary files removed, nothing half-written.
class InterruptSignals {
public:
    // SIGINT and SIGTERM set the flag; a second one ends the process at once. SIGPIPE is ignored,
    // so a closed pipe on standard output is a write error instead of a silent death.
    static void install();

    // Set by the handlers; read from any thread.
    static const std::atomic<bool>& flag();
};

}  // namespace sonoloom::tools::denoise
