#pragma once

#include "app/Options.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One input's job as planned from the command line, before anything is opened.
struct PlannedJob {
    std::string input;    // "-": standard input
    std::string output;   // "-": standard output
    std::string vadPath;  // empty: no CSV
    // The output is a stem that takes the extension of the output format once it is known
    // (standard input written into a directory has no name to take one from).
    bool nameOutputAfterFormat = false;
};

// Turns options into jobs: output and voice-activity names, and the check that no two inputs
// write the same output. Pure: it touches no file, so a table test reaches every rule.
class JobPlanner {
public:
    // vadPathIsDirectory: whether options.vadPath names an existing directory. Throws ToolError
    // (Usage) when two inputs would write the same output, or when several inputs need --vad to
    // be a directory and it is not.
    static std::vector<PlannedJob> plan(const Options& options, bool vadPathIsDirectory);
};

}  // namespace sonoloom::tools::denoise
