#pragma once

#include <string>
#include <vector>

namespace sonoloom::tools::denoise::test {

// The argument and environment arrays that posix_spawn takes, built once for every way the tests
// start a program: the program and its arguments, and this process's environment with extra
// "NAME=value" entries replacing variables of the same name (getenv() would find an appended
// duplicate second, so appending is not enough).
class ChildCommand {
public:
    ChildCommand(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraEnvironment = {});

    ChildCommand(const ChildCommand&) = delete;
    ChildCommand& operator=(const ChildCommand&) = delete;

    char* const* getArguments() { return argumentPointers.data(); }
    char* const* getEnvironment() { return environmentPointers.data(); }

private:
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argumentPointers;
    std::vector<char*> environmentPointers;
};

}  // namespace sonoloom::tools::denoise::test
