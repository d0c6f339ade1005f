/*
 * Builds the null-terminated argument and environment arrays for a spawned program: the program
 * name, then its arguments, then the current environment with every variable named in an extra
 * entry dropped and the extra entries appended after it. Both pointer arrays are taken only after
 * the string vectors are complete.
 */
#include "ChildCommand.h"

extern char** environ;

namespace sonoloom::tools::denoise::test {

namespace {

// The name is the text before the first '='; an entry with no '=' is its own name, since find
// gives npos and substr then takes the whole string.
std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Each pointer aims into a string's own buffer, so the strings must not grow or move afterwards;
// the trailing nullptr ends the array.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildCommand::ChildCommand(const std::string& program,
                           const std::vector<std::string>& programArguments,
                           const std::vector<std::string>& extraEnvironment) {
    arguments.push_back(program);
    arguments.insert(arguments.end(), programArguments.begin(), programArguments.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& extra : extraEnvironment) {
            // Example: with environ holding A=1 and B=2 and the extra entry A=3, the result is B=2
            // then A=3.
            replaced = replaced || nameOf(extra) == nameOf(text);
        }
        if (!replaced) {
            environment.push_back(text);
        }
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Pointers into the strings, taken once the vectors no longer grow.
    argumentPointers = pointersTo(arguments);
    environmentPointers = pointersTo(environment);
}

}  // namespace sonoloom::tools::denoise::test
