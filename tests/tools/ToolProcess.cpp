/*
 * Runs the tool as a child process with standard input and output on pipes, and exchanges data
 * with it in small poll rounds so that neither side blocks the other. The constructor creates a
 * temporary file for standard error and starts the child. Afterwards feed, waitForOutput and wait
 * all loop over pump, which reads whatever output is ready and writes whatever pending input fits.
 * Output collected this way builds up in `output` until pump sees end of file and sets
 * `outputEnded`. getErrors reads the error file, which the destructor deletes.
 */
#include "ToolProcess.h"

#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonoloom::tools::denoise::test {

namespace {

// mkstemp creates an empty file and the descriptor is closed at once; the child later opens the
// file by path for its standard error.
std::string makeErrorFile() {
    char pattern[] = "/tmp/sonoloom-denoise-err-XXXXXX";
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::close(descriptor);
    return pattern;
}

}  // namespace

// setupFor is static so it can run in the member initialiser list, before `child` exists.
ChildProcess::Setup ToolProcess::setupFor(const std::vector<std::string>& arguments,
                                          const Pipes& pipes, const std::string& errorPath) {
    ChildProcess::Setup setup;
    setup.program = toolPath();
    setup.arguments = arguments;
    setup.environment = pipes.environment;
    setup.input = pipes.input ? ChildProcess::Stream::pipe() : ChildProcess::Stream::null();
    setup.output =
        pipes.output ? ChildProcess::Stream::pipe() : ChildProcess::Stream::file(pipes.outputFile);
    setup.errors = ChildProcess::Stream::file(errorPath);
    return setup;
}

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const Pipes& pipes)
    : errorPath(makeErrorFile()), child(setupFor(arguments, pipes, errorPath)) {
    if (child.inputDescriptor() >= 0) {
        // Partial writes: a blocking write into a full pipe would wait on the tool while the
        // tool waits on us to read its output.
        ::fcntl(child.inputDescriptor(), F_SETFL, O_NONBLOCK);
    }
}

ToolProcess::~ToolProcess() {
    ::unlink(errorPath.c_str());
}

// pump watches the output pipe until end of file, and the write target only while input is
// pending. With nothing to watch it just sleeps for the timeout, so callers that loop still wait
// between rounds.
void ToolProcess::pump(int timeoutMilliseconds, int target, const char** pending,
                       std::size_t* pendingSize) {
    const int outputFd = child.outputDescriptor();
    pollfd watched[2];
    nfds_t count = 0;
    const bool reading = outputFd >= 0 && !outputEnded;
    if (reading) {
        // When reading, the output pipe occupies watched[0], which the index choice further down
        // relies on.
        watched[count++] = {outputFd, POLLIN, 0};
    }
    const bool writing = pending != nullptr && *pendingSize > 0 && target >= 0;
    if (writing) {
        watched[count++] = {target, POLLOUT, 0};
    }
    if (count == 0) {
        if (timeoutMilliseconds > 0) {
            ::usleep(static_cast<useconds_t>(timeoutMilliseconds) * 1000);
        }
        return;
    }
    // On a timeout or a poll error nothing is done this round, and the callers loop again.
    if (::poll(watched, count, timeoutMilliseconds) <= 0) {
        return;
    }
    if (reading && watched[0].revents != 0) {
        char buffer[65536];
        const ssize_t got = ::read(outputFd, buffer, sizeof(buffer));
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            outputEnded = true;
        }
    }
    // The write target sits at index 1 when the output was also watched, and at 0 otherwise.
    const pollfd& input = watched[reading ? 1 : 0];
    if (writing && input.revents != 0) {
        // Writes into a pipe whose reader is gone must fail here, not kill the test.
        const ssize_t written = ChildProcess::writeToPipe(target, *pending, *pendingSize);
        // A partial write advances the caller's pointer and shrinks the remaining size, so the
        // next round resumes where this one stopped.
        if (written > 0) {
            *pending += written;
            *pendingSize -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            // The reader is gone.
            *pendingSize = 0;
            if (target == child.inputDescriptor()) {
                closeInput();
            }
        }
    }
}

bool ToolProcess::feed(const std::string& bytes, int descriptor) {
    // A descriptor of -1 means the child's standard input; a caller-supplied descriptor such as a
    // FIFO is also made non-blocking below.
    const int target = descriptor >= 0 ? descriptor : child.inputDescriptor();
    if (target < 0) {
        return false;
    }
    ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) | O_NONBLOCK);
    const char* pending = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        // Each round waits up to one second, and output keeps being drained while input is still
        // pending.
        pump(1000, target, &pending, &size);
    }
    // Short when the reader went away and the rest was dropped.
    return pending == bytes.data() + bytes.size();
}

void ToolProcess::closeInput() {
    child.closeInput();
}

// Collects output in 100 ms rounds and stops early at end of file, so it returns false on a short
// output without waiting for the deadline.
bool ToolProcess::waitForOutput(std::size_t bytes, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output.size() < bytes && !outputEnded && std::chrono::steady_clock::now() < deadline) {
        pump(100, -1, nullptr, nullptr);
    }
    return output.size() >= bytes;
}

void ToolProcess::closeOutput() {
    child.closeOutput();
}

void ToolProcess::sendSignal(int signalNumber) {
    child.sendSignal(signalNumber);
}

// Polls for the child's exit in 50 ms rounds, draining output between checks. It returns -1 when
// the deadline passes first.
int ToolProcess::wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const std::optional<ChildProcess::Exit> exit = child.poll()) {
            // Whatever is still in the pipe.
            while (child.outputDescriptor() >= 0 && !outputEnded) {
                pump(1000, -1, nullptr, nullptr);
            }
            return exit->status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        pump(50, -1, nullptr, nullptr);
    }
}

std::string ToolProcess::getErrors() const {
    // Reads the error file afresh on each call, so it reflects everything written so far.
    std::ifstream stream(errorPath, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace sonoloom::tools::denoise::test
