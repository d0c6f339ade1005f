/*
 * Installs handlers for SIGINT and SIGTERM that only store to a lock-free atomic flag, and sets
 * SIGPIPE to be ignored.
 */
#include "app/InterruptSignals.h"

#include <signal.h>

namespace sonoloom::tools::denoise {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onInterrupt(int) {
    // A lock-free atomic store is one of the few things a signal handler can do without risk of
    // deadlock.
    interrupted.store(true);
}

}  // namespace

void InterruptSignals::install() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // A second Ctrl-C ends the process at once.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>& InterruptSignals::flag() {
    return interrupted;
}

}  // namespace sonoloom::tools::denoise
