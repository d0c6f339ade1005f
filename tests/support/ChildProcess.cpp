/*
 * Starts a child program with posix_spawnp and reaps it with wait4, recording its exit status, CPU
 * time and peak resident memory. The constructor builds the spawn actions, connects stdin, stdout
 * and stderr to /dev/null, a file, the child's stdout or a pipe, merges the environment, spawns,
 * and closes the child's pipe ends. The object keeps our pipe ends in input and output and the
 * Exit in exit; wait, poll and waitForAny fill exit only through reaped. The destructor kills and
 * reaps a child that has not yet been reaped. writeToPipe writes with SIGPIPE blocked, so a reader
 * that has gone away yields EPIPE instead of a signal.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

extern char** environ;

namespace sonoloom::test {

namespace {

// Returns the text before the first '='; an entry without one is its own name.
std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// This process's environment with the extra entries in place of variables of the same name
// (getenv() would find an appended duplicate second, so appending is not enough).
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    // For example, with LANG=en in environ and LANG=C in extra, the inherited entry is dropped and
    // LANG=C is appended.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
            return nameOf(e) == nameOf(text);
        });
        if (!replaced) {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Pointers into strings, ended by the null entry that argv and envp need; they stay valid only
// while strings lives unchanged, which the constructor ensures through posix_spawnp.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The posix_spawn file actions and attributes, released however the start ends.
class SpawnActions {
public:
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // SIGPIPE at its default and no signal blocked, whatever the test or benchmark did.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t nothing;
        sigemptyset(&nothing);
        posix_spawnattr_setsigmask(&attributes, &nothing);
        // Without these flags, posix_spawn ignores the default set and the mask stored above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The two ends of a pipe to the child; -1 without one.
struct PipeEnds {
    int ours = -1;
    int theirs = -1;
};

// Sets up one standard stream of the child.
PipeEnds connect(SpawnActions& spawn, const ChildProcess::Stream& stream, int target,
                 bool reading) {
    using Kind = ChildProcess::Stream::Kind;
    // reading means the child reads this stream, as with stdin. Null, File and Output need no pipe
    // and return ends of -1.
    switch (stream.kind) {
        case Kind::Null:
            posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null",
                                             reading ? O_RDONLY : O_WRONLY, 0);
            return {};
        case Kind::File:
            // Opens run in the child before the chdir that the constructor adds, so a relative
            // path is resolved against this process's working directory.
            posix_spawn_file_actions_addopen(&spawn.actions, target, stream.path.c_str(),
                                             reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            return {};
        case Kind::Output:
            // Copies whatever the child's stdout is at that point; the constructor connects stdout
            // before stderr so that stderr follows a redirected stdout.
            posix_spawn_file_actions_adddup2(&spawn.actions, STDOUT_FILENO, target);
            return {};
        case Kind::Pipe:
            break;
    }
    int ends[2] = {-1, -1};
    // O_CLOEXEC keeps this process's ends from leaking into this or any other child.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    // Both ends are close-on-exec; dup2 gives the child its own copy of its end.
    const PipeEnds pipe = reading ? PipeEnds{ends[1], ends[0]} : PipeEnds{ends[0], ends[1]};
    posix_spawn_file_actions_adddup2(&spawn.actions, pipe.theirs, target);
    return pipe;
}

}  // namespace

ChildProcess::ChildProcess(const Setup& setup) {
    SpawnActions spawn;
    const PipeEnds inputPipe = connect(spawn, setup.input, STDIN_FILENO, true);
    const PipeEnds outputPipe = connect(spawn, setup.output, STDOUT_FILENO, false);
    connect(spawn, setup.errors, STDERR_FILENO, false);
    if (!setup.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&spawn.actions, setup.workingDirectory.c_str());
    }
    // argv[0] is the program as given; posix_spawnp searches PATH when the name has no slash.
    std::vector<std::string> arguments = {setup.program};
    arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<std::string> environment = environmentWith(setup.environment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(environment);
    const int spawned = posix_spawnp(&pid, setup.program.c_str(), &spawn.actions, &spawn.attributes,
                                     argv.data(), envp.data());
    // The child has its ends now (or never will).
    for (const PipeEnds& pipe : {inputPipe, outputPipe}) {
        if (pipe.theirs >= 0) {
            ::close(pipe.theirs);
        }
    }
    input = inputPipe.ours;
    output = outputPipe.ours;
    // A constructor that throws runs no destructor, so our pipe ends are closed here before
    // throwing.
    if (spawned != 0) {
        pid = -1;
        closeInput();
        closeOutput();
        throw std::runtime_error("cannot start " + setup.program + ": " + std::strerror(spawned));
    }
}

ChildProcess::~ChildProcess() {
    // A child that has not been reaped is killed and reaped, so no zombie outlives the object.
    if (pid > 0 && !exit) {
        ::kill(pid, SIGKILL);
        wait();
    }
    closeInput();
    closeOutput();
}

void ChildProcess::closeInput() {
    if (input >= 0) {
        ::close(input);
        input = -1;
    }
}

void ChildProcess::closeOutput() {
    if (output >= 0) {
        ::close(output);
        output = -1;
    }
}

void ChildProcess::sendSignal(int signalNumber) const {
    // Once the child is reaped its pid may belong to another process, so no signal is sent.
    if (pid > 0 && !exit) {
        ::kill(pid, signalNumber);
    }
}

void ChildProcess::reaped(int status, const ::rusage& usage) {
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    Exit result;
    // A death by signal maps to 128 plus the signal number, as shells report it: SIGKILL gives
    // 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // ru_maxrss is in KiB on Linux.
    result.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    exit = result;
}

ChildProcess::Exit ChildProcess::wait() {
    while (!exit) {
        int status = 0;
        struct rusage usage {};
        // Without flags, wait4 blocks; an interrupted call retries, and any other error throws.
        const pid_t done = ::wait4(pid, &status, 0, &usage);
        if (done == pid) {
            reaped(status, usage);
        } else if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        }
    }
    return *exit;
}

std::optional<ChildProcess::Exit> ChildProcess::poll() {
    if (!exit) {
        int status = 0;
        struct rusage usage {};
        // With WNOHANG, wait4 returns 0 while the child is still running, leaving exit empty.
        if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
            reaped(status, usage);
        }
    }
    return exit;
}

std::size_t ChildProcess::waitForAny(const std::vector<ChildProcess*>& children) {
    for (;;) {
        int status = 0;
        struct rusage usage {};
        // Waits for any child of this process. A child not in the list, or one already reaped, is
        // consumed and the loop waits again; with no children left, wait4 fails with ECHILD and
        // this throws.
        const pid_t done = ::wait4(-1, &status, 0, &usage);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i]->pid == done && !children[i]->exit) {
                children[i]->reaped(status, usage);
                return i;
            }
        }
    }
}

ssize_t ChildProcess::writeToPipe(int descriptor, const void* data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    // Blocking SIGPIPE on this thread makes a write to a pipe with no reader fail with EPIPE
    // instead of raising the signal.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(descriptor, data, size);
    // Saved because sigtimedwait and pthread_sigmask can change errno; the caller sees the errno
    // from the write.
    const int error = errno;
    // If the caller already had SIGPIPE blocked, the pending signal is left for the caller.
    if (written < 0 && error == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
        // The write left a SIGPIPE pending on this thread: take it before unblocking.
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace sonoloom::test
