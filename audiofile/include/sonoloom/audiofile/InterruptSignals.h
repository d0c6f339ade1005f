#pragma once

#include <sonoloom/audiofile/Export.h>

#include <atomic>
#include <string>

namespace sonoloom::audiofile {

/// How a run hears Ctrl-C and friends (the command line installs it; a library user may). SIGINT,
/// SIGTERM and SIGHUP end a run alike: the handler notes the first signal, sets the flag that the
/// file loops check between chunks and wakes whatever waits on a pipe (a self-pipe that PipeReader
/// polls beside its input). Every job then ends cleanly: a stream flushes what it was given and
/// finishes its output, a file job removes its temporary file. The exit status is 128 + the signal,
/// as a shell reports a process it killed. A second signal ends the process at once, after removing
/// the temporary files registered here. SIGPIPE is ignored, so a closed pipe on standard output is
/// an EPIPE write error that the tool ends on quietly (status 141, like a pipeline stage killed by
/// SIGPIPE).
class SONOLOOM_AUDIOFILE_API InterruptSignals {
public:
    /// Installs the handlers, without SA_RESTART so that a blocked read or write returns. Once,
    /// before any worker thread starts.
    static void install();

    /// Set by the handlers; read from any thread.
    static const std::atomic<bool>& flag();
    /// The first signal received; 0 while none was.
    static int received();
    /// 128 + the signal received.
    static int exitStatus() { return 128 + received(); }
    /// Ends the run as signal `number` would have, without it being sent: the flag is set, the
    /// waiters woken and the exit status 128 + number (a manifest's reader gone: SIGPIPE). Nothing
    /// when a signal came first.
    static void endRun(int number);
    /// Readable from the first signal on (never drained), for poll() beside a blocking read; -1
    /// before install().
    static int wakeDescriptor();

    /// Registers a temporary file to remove should a second signal end the process at once.
    /// Returns a handle for release(); -1 when every place is taken, and then only its owner
    /// removes the file.
    static int protect(const std::string& path);
    /// The file is gone or committed: no longer removed on a second signal.
    static void release(int handle);
};

}  // namespace sonoloom::audiofile
