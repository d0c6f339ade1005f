#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::test {

// A program that a test or a benchmark runs beside itself: the built tool, sox, GNU parallel,
// a browser. The child starts with SIGPIPE at its default and nothing blocked, whatever this
// process does with signals, so a pipeline stage it runs behaves as it does in a shell. A child
// still running when its ChildProcess goes is killed and reaped.
class ChildProcess {
public:
    // Where one of the child's standard streams goes.
    struct Stream {
        enum class Kind { Null, Pipe, File, Output };
        Kind kind = Kind::Null;
        std::string path;  // File: read (standard input) or created and truncated

        static Stream null() { return {}; }
        // A pipe whose other end this object holds (inputDescriptor, outputDescriptor).
        static Stream pipe() { return {Kind::Pipe, {}}; }
        static Stream file(std::string path) { return {Kind::File, std::move(path)}; }
        // Standard error only: wherever standard output goes.
        static Stream sameAsOutput() { return {Kind::Output, {}}; }
    };

    struct Setup {
        std::string program;  // a path, or a name looked up in PATH
        std::vector<std::string> arguments;
        // Extra "NAME=value" entries; they replace variables of the same name.
        std::vector<std::string> environment;
        std::string workingDirectory;  // empty: this process's
        Stream input;
        Stream output;
        Stream errors;
    };

    struct Exit {
        int status = -1;  // the exit status, or 128 + the signal that ended it
        double cpuSeconds = 0.0;
        double peakRssMiB = 0.0;  // ru_maxrss
    };

    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const Setup& setup);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t getPid() const { return pid; }
    // The ends of the pipes; -1 without a pipe or once closed.
    int inputDescriptor() const { return input; }
    int outputDescriptor() const { return output; }
    void closeInput();
    void closeOutput();
    void sendSignal(int signalNumber) const;

    // Waits for the child to end.
    Exit wait();
    // The exit once the child has ended; nothing while it runs.
    std::optional<Exit> poll();
    // Waits until one of the running children ends; returns its position.
    static std::size_t waitForAny(const std::vector<ChildProcess*>& children);

    // write(2) into a pipe whose reader may be gone: EPIPE rather than SIGPIPE, for this call
    // only, so the caller need not ignore SIGPIPE for its whole process (and for its children).
    static ssize_t writeToPipe(int descriptor, const void* data, std::size_t size);

private:
    void reaped(int status, const ::rusage& usage);

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::optional<Exit> exit;
};

}  // namespace sonoloom::test
