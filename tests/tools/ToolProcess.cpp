#include "ToolProcess.h"

#include "ChildCommand.h"
#include "ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonoloom::tools::denoise::test {

ToolProcess::ToolProcess(const std::vector<std::string>& arguments, const Pipes& pipes) {
    // Writes into a pipe whose reader is gone must fail here, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);
    int inputPipe[2] = {-1, -1};
    int outputPipe[2] = {-1, -1};
    if ((pipes.input && ::pipe2(inputPipe, O_CLOEXEC) != 0) ||
        (pipes.output && ::pipe2(outputPipe, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe failed");
    }
    char errorPattern[] = "/tmp/sonoloom-denoise-err-XXXXXX";
    const int errorFd = ::mkstemp(errorPattern);
    if (errorFd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    errorPath = errorPattern;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipes.input) {
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (pipes.output) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, pipes.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);

    ChildCommand command(toolPath(), arguments, pipes.environment);

    // The child starts with the default dispositions whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int spawned = posix_spawn(&pid, toolPath().c_str(), &actions, &attributes,
                                    command.getArguments(), command.getEnvironment());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorFd);
    if (pipes.input) {
        ::close(inputPipe[0]);
        inputFd = inputPipe[1];
        // Partial writes: a blocking write into a full pipe would wait on the tool while the
        // tool waits on us to read its output.
        ::fcntl(inputFd, F_SETFL, O_NONBLOCK);
    }
    if (pipes.output) {
        ::close(outputPipe[1]);
        outputFd = outputPipe[0];
    }
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + toolPath());
    }
}

ToolProcess::~ToolProcess() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    closeInput();
    closeOutput();
    ::unlink(errorPath.c_str());
}

void ToolProcess::pump(int timeoutMilliseconds, int target, const char** pending,
                       std::size_t* pendingSize) {
    pollfd watched[2];
    nfds_t count = 0;
    const bool reading = outputFd >= 0 && !outputEnded;
    if (reading) {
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
    const pollfd& input = watched[reading ? 1 : 0];
    if (writing && input.revents != 0) {
        const ssize_t written = ::write(target, *pending, *pendingSize);
        if (written > 0) {
            *pending += written;
            *pendingSize -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
            // The reader is gone.
            *pendingSize = 0;
            if (target == inputFd) {
                closeInput();
            }
        }
    }
}

bool ToolProcess::feed(const std::string& bytes, int descriptor) {
    const int target = descriptor >= 0 ? descriptor : inputFd;
    if (target < 0) {
        return false;
    }
    ::fcntl(target, F_SETFL, ::fcntl(target, F_GETFL) | O_NONBLOCK);
    const char* pending = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        pump(1000, target, &pending, &size);
    }
    // Short when the reader went away and the rest was dropped.
    return pending == bytes.data() + bytes.size();
}

void ToolProcess::closeInput() {
    if (inputFd >= 0) {
        ::close(inputFd);
        inputFd = -1;
    }
}

bool ToolProcess::waitForOutput(std::size_t bytes, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output.size() < bytes && !outputEnded && std::chrono::steady_clock::now() < deadline) {
        pump(100, -1, nullptr, nullptr);
    }
    return output.size() >= bytes;
}

void ToolProcess::closeOutput() {
    if (outputFd >= 0) {
        ::close(outputFd);
        outputFd = -1;
    }
}

void ToolProcess::sendSignal(int signalNumber) {
    ::kill(pid, signalNumber);
}

int ToolProcess::wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            pid = -1;
            // Whatever is still in the pipe.
            while (outputFd >= 0 && !outputEnded) {
                pump(1000, -1, nullptr, nullptr);
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        pump(50, -1, nullptr, nullptr);
    }
}

std::string ToolProcess::getErrors() const {
    std::ifstream stream(errorPath, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace sonoloom::tools::denoise::test
