#pragma once

#include "app/InputCollector.h"
#include "app/Options.h"
#include "app/SideOutputList.h"
#include "jobs/SideOutput.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// One input's job as planned from the command line, before anything is opened.
struct PlannedJob {
    std::string input;   // "-": standard input
    std::string output;  // "-": standard output
    // The side files asked for, in the list's order (see SideOutputList).
    std::vector<SideOutputFile> sideOutputs;
    // Where the output goes below -o DIR (see CollectedInput).
    std::string relativePath;

    // The side file of option ("--vad"); empty when it was not asked for.
    std::string sidePath(const std::string& option) const;
};

// Turns options into jobs: output and side file names, and the check that no two inputs write
// the same output. Pure: it touches no file, so a table test reaches every rule.
class JobPlanner {
public:
    // Whether a side output's path names an existing directory.
    using IsDirectory = std::function<bool(const std::string& path)>;

    // Throws ToolError (Usage) when two inputs would write the same output or side file, when an
    // output's extension names no container (without --container), when its container cannot
    // hold --sample-format, or when several inputs need a side output's path to be a directory and
    // it is not.
    static std::vector<PlannedJob> plan(
        const Options& options, const IsDirectory& isDirectory,
        const std::vector<SideOutputRow>& sideOutputs = SideOutputList::rows());
    // The same for inputs collected from directories and lists: with -o DIR each output goes to
    // DIR joined with the input's relative path, and so does each side file into its directory.
    static std::vector<PlannedJob> plan(
        const Options& options, const std::vector<CollectedInput>& inputs,
        const IsDirectory& isDirectory,
        const std::vector<SideOutputRow>& sideOutputs = SideOutputList::rows());
    // The side outputs' paths that are directories: the run creates what is missing below them.
    static std::vector<std::string> sideDirectories(
        const Options& options, const IsDirectory& isDirectory,
        const std::vector<SideOutputRow>& sideOutputs = SideOutputList::rows());

    // The final name, extension included, of the output of one input written into directory:
    // the input's relative path, with --container's extension when given. Standard input, which
    // has no name, becomes stdin.wav (stdin.EXT with --container): its format is not known before
    // it is read, and duplicates must be found before anything is.
    static std::string outputNameIn(const std::string& directory, const std::string& input,
                                    const std::string& relativePath, const Options& options);
};

}  // namespace sonoloom::tools::denoise
