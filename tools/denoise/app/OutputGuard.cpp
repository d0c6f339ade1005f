/*
 * Checks every path a run will write before any audio is read, and creates missing output
 * directories. policyFor maps -y and -n to a policy, and targetsOf gathers each planned job's
 * audio and side paths. check then inspects each path: it refuses one that is the input or that is
 * not a usable file, checks that its directory is writable or can be created below a created root,
 * and either throws for existing outputs or marks their jobs skipped. prepare later makes the
 * missing directories that check judged creatable. check itself never creates anything.
 */
#include "app/OutputGuard.h"

#include "common/ToolError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

namespace fs = std::filesystem;

namespace {

// A bare file name such as "out.wav" has an empty parent, and that empty parent stands for the
// current directory.
fs::path directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

ToolError unusable(const fs::path& directory, const std::string& why) {
    return ToolError(ExitCode::OutputDirUnusable, directory.string() + ": " + why);
}

// stat failing with ENOENT or ENOTDIR means some part of the path is missing or is not a
// directory. Any other failure is reported with its errno text.
void checkWritableDirectory(const fs::path& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw unusable(directory, "output directory does not exist");
        }
        throw unusable(directory, std::string("output directory is not writable (") +
                                      std::strerror(errno) + ")");
    }
    if (!S_ISDIR(status.st_mode)) {
        throw unusable(directory, "output directory is not a directory");
    }
    // Making a file in a directory needs both write and search permission, so both are tested.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw unusable(directory, std::string("output directory is not writable (") +
                                      std::strerror(errno) + ")");
    }
}

}  // namespace

// When both -y and -n are given, -y wins.
OutputGuard::Existing OutputGuard::policyFor(const Options& options) {
    return options.overwrite      ? Existing::Overwrite
           : options.skipExisting ? Existing::Skip
                                  : Existing::Refuse;
}

std::vector<OutputGuard::Target> OutputGuard::targetsOf(const std::vector<PlannedJob>& jobs) {
    std::vector<Target> targets;
    for (const PlannedJob& job : jobs) {
        Target target{job.input, job.output, {}};
        for (const SideOutputFile& file : job.sideOutputs) {
            target.sidePaths.push_back(file.path);
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

std::vector<std::string> OutputGuard::pathsOf(const Target& target) {
    std::vector<std::string> paths{target.output};
    paths.insert(paths.end(), target.sidePaths.begin(), target.sidePaths.end());
    return paths;
}

OutputGuard::OutputGuard(Existing existing, const std::vector<fs::path>& roots) : policy(existing) {
    for (const fs::path& root : roots) {
        if (!root.empty()) {
            // Roots are normalised once here, so isWithinCreatedRoots compares them element by
            // element with normalised directories.
            createdRoots.push_back(root.lexically_normal());
        }
    }
}

// Comparison is by path element, not by string prefix. With the root "out", "out/a/b" matches
// because the whole root is a prefix, but "outer" does not because "outer" and "out" are different
// elements.
bool OutputGuard::isWithinCreatedRoots(const fs::path& directory) const {
    const fs::path normal = directory.lexically_normal();
    for (const fs::path& root : createdRoots) {
        const auto rootPart =
            std::mismatch(root.begin(), root.end(), normal.begin(), normal.end()).first;
        // A trailing separator leaves an empty last element: "out/" is "out".
        if (rootPart == root.end() || (rootPart->empty() && std::next(rootPart) == root.end())) {
            return true;
        }
    }
    return false;
}

void OutputGuard::checkDirectory(const fs::path& directory) const {
    std::error_code error;
    // An existing directory, or a missing one outside every created root, must already be a
    // writable directory. In the missing case that check throws "does not exist".
    if (fs::exists(directory, error) || !isWithinCreatedRoots(directory)) {
        checkWritableDirectory(directory);
        return;
    }
    // To be created: the nearest directory that exists must take new entries.
    fs::path existing = directory.lexically_normal();
    // Climbs toward the root until a component exists. For example, "out/a/b" goes to "out/a",
    // then "out", then to the empty path, which stands for "." when nothing exists. An absolute
    // path stops at "/" because "/" exists.
    while (!existing.empty() && !fs::exists(existing, error)) {
        existing = existing.has_relative_path() ? existing.parent_path() : fs::path();
    }
    try {
        checkWritableDirectory(existing.empty() ? fs::path(".") : existing);
    } catch (const ToolError& why) {
        // The error is reported against the directory that was to be created, with the ancestor's
        // problem in parentheses.
        throw unusable(directory,
                       std::string("cannot create the output directory (") + why.what() + ")");
    }
}

bool OutputGuard::checkPath(const std::string& input, const std::string& path) const {
    struct stat status {};
    // A path that cannot be stat'ed is treated as a new file: only its directory is checked, and
    // false tells check that nothing exists to replace.
    if (::stat(path.c_str(), &status) != 0) {
        checkDirectory(directoryOf(path));
        return false;
    }
    struct stat inputStatus {};
    // Device and inode are compared rather than names, so another name for the input file, such as
    // a hard link or a symlink, is still caught.
    if (input != "-" && ::stat(input.c_str(), &inputStatus) == 0 &&
        status.st_dev == inputStatus.st_dev && status.st_ino == inputStatus.st_ino) {
        throw ToolError(ExitCode::OutputIsInput,
                        path + ": output path is the input file; refusing to overwrite it");
    }
    if (S_ISDIR(status.st_mode)) {
        throw ToolError(ExitCode::OutputDirUnusable,
                        path + ": output path is a directory; name a file in it");
    }
    // A FIFO or character device, such as /dev/null, passes, because writing to it replaces no
    // file.
    if (S_ISSOCK(status.st_mode) || S_ISBLK(status.st_mode)) {
        throw ToolError(ExitCode::OutputDirUnusable,
                        path + ": output path is " +
                            (S_ISSOCK(status.st_mode) ? "a socket" : "a block device") +
                            "; name a file, a FIFO or a character device");
    }
    checkDirectory(directoryOf(path));
    return true;
}

// Every path of every target is examined before anything is thrown, so that the OutputExists
// message can give the full count. A path that is the input or unusable throws at once, whatever
// the policy.
std::vector<bool> OutputGuard::check(const std::vector<Target>& targets) const {
    std::vector<bool> skip(targets.size(), false);
    std::vector<std::string> existing;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        for (const std::string& path : pathsOf(targets[i])) {
            if (path.empty() || path == "-" || !checkPath(targets[i].input, path)) {
                continue;
            }
            // Under Skip, one existing file among the job's audio and side files is enough to skip
            // the whole job. Under Overwrite the list of existing paths is collected but not used.
            skip[i] = policy == Existing::Skip;
            existing.push_back(path);
        }
    }
    // With three existing outputs the message names the first one and says "and 2 more outputs
    // exist".
    if (policy == Existing::Refuse && !existing.empty()) {
        const bool one = existing.size() == 1;
        throw ToolError(
            ExitCode::OutputExists,
            existing.front() + (one ? ": output exists; -y/--overwrite replaces it, "
                                      "-n/--skip-existing skips it"
                                    : " and " + std::to_string(existing.size() - 1) +
                                          " more outputs exist; -y/--overwrite replaces them, "
                                          "-n/--skip-existing skips them"));
    }
    return skip;
}

void OutputGuard::prepare(const std::vector<Target>& targets) const {
    for (const Target& target : targets) {
        for (const std::string& path : pathsOf(target)) {
            if (path.empty() || path == "-") {
                continue;
            }
            const fs::path directory = directoryOf(path);
            std::error_code error;
            // Only directories at or below a created root are made. A missing directory elsewhere
            // was already refused by check.
            if (isWithinCreatedRoots(directory) && !fs::exists(directory, error)) {
                fs::create_directories(directory, error);
                if (error) {
                    throw unusable(directory,
                                   "cannot create the output directory (" + error.message() + ")");
                }
            }
        }
    }
}

}  // namespace sonoloom::tools::denoise
