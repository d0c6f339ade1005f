#pragma once

#include "support/ChildProcess.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

using sonoloom::test::ChildProcess;

// The built sonoloom-denoise running alongside the test, with pipes on its standard input and
// output, as it runs between a producer and a consumer. Whatever it writes is collected while the
// test feeds it, so that neither side can block the other.
class ToolProcess {
public:
    struct Pipes {
        bool input = true;   // false: /dev/null
        bool output = true;  // false: standard output goes to outputFile
        std::string outputFile;
        std::vector<std::string> environment;  // extra "NAME=value" entries, replacing same names
    };

    ToolProcess(const std::vector<std::string>& arguments, const Pipes& pipes);
    // Kills the tool if it still runs.
    ~ToolProcess();

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Writes all of bytes to the tool's standard input, or to another descriptor it reads (a
    // FIFO), collecting output meanwhile. False when the tool stopped reading (it ended, or closed
    // its input).
    bool feed(const std::string& bytes, int descriptor = -1);
    void closeInput();
    // Collects output until at least `bytes` have come; false when the tool ended first or the
    // time ran out.
    bool waitForOutput(std::size_t bytes, std::chrono::seconds timeout);
    // Closes the read end of the output pipe, as `| head -c N` does once it has enough.
    void closeOutput();
    void sendSignal(int signalNumber);
    // Collects the rest of the output and waits for the exit: 128+signal when killed by one; -1,
    // after killing it, when the time ran out.
    int wait(std::chrono::seconds timeout);

    const std::string& getOutput() const { return output; }
    std::string getErrors() const;
    pid_t getPid() const { return child.getPid(); }

private:
    static ChildProcess::Setup setupFor(const std::vector<std::string>& arguments,
                                        const Pipes& pipes, const std::string& errorPath);

    // One round of poll: collects output, writes what it can of pending input.
    void pump(int timeoutMilliseconds, int target, const char** pending, std::size_t* pendingSize);

    std::string errorPath;
    ChildProcess child;
    bool outputEnded = false;
    std::string output;
};

}  // namespace sonoloom::tools::denoise::test
