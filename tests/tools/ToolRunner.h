#pragma once

#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// Runs the built sonoloom-denoise (or another program) as a separate process, the way a user
// does, and waits for it (see ChildProcess).
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    std::vector<std::string> errLines() const;
};

struct ToolInvocation {
    std::vector<std::string> arguments;
    std::string workingDirectory;  // empty: the test's own
    std::string standardInput;     // a file to read; empty: /dev/null
    // Extra "NAME=value" entries; they replace variables of the same name.
    std::vector<std::string> environment;
    // Another program to run instead of the tool, looked up in PATH (sox, GNU parallel).
    std::string program;
};

ToolRun runTool(const ToolInvocation& invocation);
ToolRun runTool(const std::vector<std::string>& arguments);

// The executable and the directory it was built into (which holds the plug-in and the SDK).
std::string toolPath();
std::string toolDirectory();

}  // namespace sonoloom::tools::denoise::test
