/*
 * Collects a run's input paths and then its output paths under one identity per file. It throws a
 * usage error when two outputs name the same file, and an OutputIsInput error when outputs name
 * inputs. checkRun registers all inputs first, so each output, in any order, is compared against
 * every input. It then adds the audio, side, report and manifest outputs. Outputs that land on
 * inputs are gathered and thrown together by throwIfOnInputs at the end.
 */
#include "app/OutputPathSet.h"

#include "app/RunVisuals.h"
#include "common/ToolError.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

std::string OutputPathSet::identityOf(const std::string& path) {
    std::error_code error;
    // weakly_canonical resolves symlinks and ".." for the part of the path that exists, so
    // "a/../b.wav" and an absolute path to the same b.wav give one identity. If it fails, the
    // absolute, lexically normalised path is used instead.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).lexically_normal().string()
                 : canonical.string();
}

void OutputPathSet::addInput(const std::string& path) {
    if (!path.empty() && path != "-") {
        inputs.emplace(identityOf(path), true);
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            // Device and inode are kept only for inputs that exist now; addOutput uses them to
            // recognise hard links.
            inputFiles.emplace(status.st_dev, status.st_ino);
        }
    }
}

void OutputPathSet::addOutput(const std::string& path, const std::string& role, bool inPlace) {
    if (path.empty() || path == "-") {
        return;
    }
    const std::string identity = identityOf(path);
    // Written in place, a second name (a hard link) for an input is that input too.
    struct stat status {};
    const bool sameFileAsInput = inPlace && ::stat(path.c_str(), &status) == 0 &&
                                 inputFiles.count({status.st_dev, status.st_ino}) != 0;
    if (inputs.count(identity) != 0 || sameFileAsInput) {
        // Every one is named at the end, not only the first.
        onInputs.push_back(path);
        return;
    }
    // emplace leaves an existing entry untouched, so the role already stored names the first
    // claimant in the message.
    const auto [taken, added] = outputs.emplace(identity, role);
    if (!added) {
        throw ToolError(ExitCode::Usage, path + ": " + taken->second + " and " + role +
                                             " would be the same file; name each its own");
    }
}

std::string OutputPathSet::reportPageOf(const Options& options) {
    return options.reportDir.empty()
               ? std::string()
               : (std::filesystem::path(options.reportDir) / RunVisuals::kPageName).string();
}

void OutputPathSet::checkRun(const Options& options, const std::vector<PlannedJob>& jobs) {
    OutputPathSet paths;
    for (const PlannedJob& job : jobs) {
        paths.addInput(job.input);
    }
    for (const PlannedJob& job : jobs) {
        paths.addOutput(job.output, "the audio output");
        for (const SideOutputFile& file : job.sideOutputs) {
            paths.addOutput(file.path, file.kind->role);
        }
    }
    paths.addOutput(reportPageOf(options), "the report page");
    // The manifest is the only output added as in place, because it is appended to; a hard link to
    // an input therefore counts as that input.
    paths.addOutput(options.manifestPath, "the manifest", true);
    paths.throwIfOnInputs();
}

void OutputPathSet::throwIfOnInputs() const {
    if (onInputs.size() == 1) {
        throw ToolError(ExitCode::OutputIsInput, onInputs.front() +
                                                     ": output path is the input file; refusing "
                                                     "to overwrite it");
    }
    if (onInputs.empty()) {
        return;
    }
    // With 13 outputs on inputs, the first 10 are named, followed by "and 3 more".
    constexpr std::size_t kNamed = 10;
    std::string names;
    for (std::size_t i = 0; i < onInputs.size() && i < kNamed; ++i) {
        names += (i == 0 ? "" : ", ") + onInputs[i];
    }
    if (onInputs.size() > kNamed) {
        names += " and " + std::to_string(onInputs.size() - kNamed) + " more";
    }
    throw ToolError(ExitCode::OutputIsInput,
                    names + ": output paths are input files; refusing to overwrite them");
}

}  // namespace sonoloom::tools::denoise
