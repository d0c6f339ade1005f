#include <sonoloom/audiofile/InterruptSignals.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace sonoloom::audiofile {

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "the signal is noted from a signal handler");

// Self-pipe; the write end is non-blocking, so the handler never waits on it.
int wakeReadEnd = -1;
int wakeWriteEnd = -1;

// A fixed table that the handler reads without allocating or locking: a path is copied in while
// its place is claimed but not ready, and only ready places are read.
struct TemporaryPath {
    std::atomic<bool> claimed{false};
    std::atomic<bool> ready{false};
    char path[PATH_MAX] = {};
};
std::array<TemporaryPath, 32> temporaryPaths;

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

void wakeWaiters() {
    const int savedErrno = errno;
    const char byte = 1;
    if (wakeWriteEnd >= 0 && ::write(wakeWriteEnd, &byte, 1) < 0) {
        // Full or closed: the pipe is readable already, or nobody waits on it.
    }
    errno = savedErrno;
}

extern "C" void onInterrupt(int number) {
    int expected = 0;
    if (!firstSignal.compare_exchange_strong(expected, number)) {
        // The second one: the user wants out now. Only async-signal-safe calls from here.
        for (TemporaryPath& entry : temporaryPaths) {
            if (entry.ready.load()) {
                ::unlink(entry.path);
            }
        }
        ::_exit(128 + expected);
    }
    interrupted.store(true);
    wakeWaiters();
}

}  // namespace

void InterruptSignals::install() {
    int ends[2];
    if (wakeReadEnd < 0 && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeReadEnd = ends[0];
        wakeWriteEnd = ends[1];
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // No SA_RESTART: a read or write blocked on a pipe returns with EINTR.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
        sigaddset(&action.sa_mask, number);
    }
    for (const int number : kSignals) {
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) then fails the write with EFBIG, reported like a full disk,
    // instead of killing the tool with its temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
}

void InterruptSignals::endRun(int number) {
    int expected = 0;
    if (firstSignal.compare_exchange_strong(expected, number)) {
        interrupted.store(true);
        wakeWaiters();
    }
}

const std::atomic<bool>& InterruptSignals::flag() {
    return interrupted;
}

int InterruptSignals::received() {
    return firstSignal.load();
}

int InterruptSignals::wakeDescriptor() {
    return wakeReadEnd;
}

int InterruptSignals::protect(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < temporaryPaths.size(); ++i) {
        TemporaryPath& entry = temporaryPaths[i];
        bool taken = false;
        if (entry.claimed.compare_exchange_strong(taken, true)) {
            std::memcpy(entry.path, path.c_str(), path.size() + 1);
            entry.ready.store(true);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void InterruptSignals::release(int handle) {
    if (handle < 0) {
        return;
    }
    TemporaryPath& entry = temporaryPaths[static_cast<std::size_t>(handle)];
    entry.ready.store(false);
    entry.claimed.store(false);
}

}  // namespace sonoloom::audiofile
