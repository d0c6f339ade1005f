/*
 * Runs a program to completion, by default the built tool, with standard output and standard error
 * sent to fresh temporary files. Once the child has exited, both files are read into a ToolRun and
 * deleted. The argument-list overload wraps the ToolInvocation one with default settings.
 */
#include "ToolRunner.h"

#include "support/ChildProcess.h"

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

// Creates an empty, uniquely named file and closes it; the child then writes to it by path.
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

// Splits `err` on newlines, keeping a last line that has no trailing newline; an empty `err` gives
// no lines.
std::vector<std::string> ToolRun::errLines() const {
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string toolPath() {
    // The executable path is fixed at build time by this macro.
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
    using Stream = sonoloom::test::ChildProcess::Stream;
    const std::string outPath = makeTemporary("out");
    const std::string errPath = makeTemporary("err");
    sonoloom::test::ChildProcess::Setup setup;
    // An empty `program` means the tool itself, and any other name replaces it.
    setup.program = invocation.program.empty() ? toolPath() : invocation.program;
    setup.arguments = invocation.arguments;
    setup.environment = invocation.environment;
    setup.workingDirectory = invocation.workingDirectory;
    setup.input =
        invocation.standardInput.empty() ? Stream::null() : Stream::file(invocation.standardInput);
    setup.output = Stream::file(outPath);
    setup.errors = Stream::file(errPath);

    ToolRun run;
    // wait() blocks until the child exits, so the files are complete when they are read below.
    run.exitCode = sonoloom::test::ChildProcess(setup).wait().status;
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

}  // namespace sonoloom::tools::denoise::test
