#include "ToolRunner.h"

#include "ChildCommand.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonoloom::tools::denoise::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string makeTemporary(const char* tag) {
    std::string pattern = std::string("/tmp/sonoloom-denoise-") + tag + "-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::close(descriptor);
    return pattern;
}

}  // namespace

std::vector<std::string> ToolRun::errLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string toolPath() {
    return SONOLOOM_DENOISE_EXECUTABLE;
}

std::string toolDirectory() {
    return std::filesystem::path(toolPath()).parent_path().string();
}

ToolRun runTool(const std::vector<std::string>& arguments) {
    ToolInvocation invocation;
    invocation.arguments = arguments;
    return runTool(invocation);
}

ToolRun runTool(const ToolInvocation& invocation) {
    const std::string outPath = makeTemporary("out");
    const std::string errPath = makeTemporary("err");

    const std::string program = invocation.program.empty() ? toolPath() : invocation.program;
    ChildCommand command(program, invocation.arguments, invocation.environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string input =
        invocation.standardInput.empty() ? "/dev/null" : invocation.standardInput;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC,
                                     0);
    if (!invocation.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, invocation.workingDirectory.c_str());
    }
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr,
                                     command.getArguments(), command.getEnvironment());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int status = 0;
    ::waitpid(child, &status, 0);

    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

}  // namespace sonoloom::tools::denoise::test
