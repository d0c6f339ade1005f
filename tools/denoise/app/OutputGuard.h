#pragma once

#include "app/JobPlanner.h"
#include "app/Options.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// Checks where a run will write before it reads any audio, so that a run that cannot finish
// refuses at once and no existing file is replaced unless the user said so (-y/--overwrite) or
// skipped when asked (-n/--skip-existing).
class OutputGuard {
public:
    // The files one job writes; "-" and empty paths are not checked.
    struct Target {
        std::string input;
        std::string output;
        std::vector<std::string> sidePaths;  // its side files (see SideOutputList)
    };
    // Every planned job's files.
    static std::vector<Target> targetsOf(const std::vector<PlannedJob>& jobs);

    // What becomes of an output that exists.
    enum class Existing {
        Refuse,     // the default: the run stops before any work
        Overwrite,  // -y/--overwrite
        Skip,       // -n/--skip-existing: its input is left out, counted as skipped
    };
    static Existing policyFor(const Options& options);

    // createdRoots: the directories the run creates when missing, with what is below them: -o
    // DIR, and side output directories (--vad, --spectrogram) that inputs mirrored from a tree
    // write below;
    // empty ones are left out. A missing directory at or below one is fine where it can be created.
    OutputGuard(Existing policy, const std::vector<std::filesystem::path>& createdRoots);

    // Per target: true when it is to be skipped (-n, and one of its files exists). Throws
    // ToolError: OutputIsInput; OutputDirUnusable for a directory that is missing, not writable or
    // cannot be created, and for an output path that is a directory; OutputExists for existing
    // files without -y or -n, with a message naming both options.
    std::vector<bool> check(const std::vector<Target>& targets) const;

    // Creates the missing directories at and below the created roots that the targets write
    // into. Throws ToolError (OutputDirUnusable).
    void prepare(const std::vector<Target>& targets) const;

private:
    static std::vector<std::string> pathsOf(const Target& target);
    // Returns whether path exists as a file; throws for the other cases check() lists.
    bool checkPath(const std::string& input, const std::string& path) const;
    void checkDirectory(const std::filesystem::path& directory) const;
    bool isWithinCreatedRoots(const std::filesystem::path& directory) const;

    Existing policy;
    std::vector<std::filesystem::path> createdRoots;
};

}  // namespace sonoloom::tools::denoise
