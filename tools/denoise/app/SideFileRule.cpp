/*
 * Gives each input its side-file path for one side-output kind. The constructor refuses a path
 * that is not a directory when several inputs share it. pathFor then returns the given path
 * unchanged, or a per-input file inside the directory, and records every name it hands out so that
 * a second input mapping to the same file is refused.
 */
#include "app/SideFileRule.h"

#include "common/ToolError.h"

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

SideFileRule::SideFileRule(const SideOutputKind& sideKind, const std::string& sidePath,
                           bool pathIsDirectory, std::size_t inputCount)
    : kind(sideKind), path(sidePath), intoDirectory(!sidePath.empty() && pathIsDirectory) {
    if (inputCount > 1 && !path.empty() && !pathIsDirectory) {
        throw ToolError(ExitCode::Usage, path + ": with several inputs " + kind.option +
                                             " needs an existing directory (see --help)");
    }
}

std::string SideFileRule::pathFor(const CollectedInput& input) {
    if (!intoDirectory) {
        return path;
    }
    const std::string file =
        (std::filesystem::path(path) / stemOf(input)).string() + kind.extension;
    // The inputs a/talk.wav and a/talk.flac both give a/talk plus the extension, so the second
    // call throws.
    if (!taken.insert(file).second) {
        throw ToolError(ExitCode::Usage,
                        file + ": two inputs would " + kind.clash + " (see --help)");
    }
    return file;
}

std::filesystem::path SideFileRule::stemOf(const CollectedInput& input) {
    // Standard input has no relative path of its own, so it takes the fixed stem.
    if (input.path == "-") {
        return kStandardInputStem;
    }
    const std::filesystem::path relativePath(input.relativePath);
    // Subdirectories are kept: the relative path sub/talk.wav gives sub/talk.
    return relativePath.parent_path() / relativePath.stem();
}

}  // namespace sonoloom::tools::denoise
