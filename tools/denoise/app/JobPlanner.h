#pragma once

#include "app/InputCollector.h"
#include "app/Options.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One input's job as planned from the command line, before anything is opened.
struct PlannedJob {
    std::string input;    // "-": standard input
    std::string output;   // "-": standard output
    std::string vadPath;  // empty: no CSV
    // Where the output goes below -o DIR (see CollectedInput).
    std::string relativePath;
};

// Turns options into jobs: output and voice-activity names, and the check that no two inputs
// write the same output. Pure: it touches no file, so a table test reaches every rule.
class JobPlanner {
public:
    // vadPathIsDirectory: whether options.vadPath names an existing directory. Throws ToolError
    // (Usage) when two inputs would write the same output, when an output's extension names no
    // container (without --container), when its container cannot hold --sample-format, or when
    // several inputs need --vad to be a directory and it is not.
    static std::vector<PlannedJob> plan(const Options& options, bool vadPathIsDirectory);
    // The same for inputs collected from directories and lists: with -o DIR each output (and
    // voice-activity file) goes to DIR joined with the input's relative path.
    static std::vector<PlannedJob> plan(const Options& options,
                                        const std::vector<CollectedInput>& inputs,
                                        bool vadPathIsDirectory);

    // The final name, extension included, of the output of one input written into directory:
    // the input's relative path, with --container's extension when given. Standard input, which
    // has no name, becomes stdin.wav (stdin.EXT with --container): its format is not known before
    // it is read, and duplicates must be found before anything is.
    static std::string outputNameIn(const std::string& directory, const std::string& input,
                                    const std::string& relativePath, const Options& options);
};

}  // namespace sonoloom::tools::denoise
