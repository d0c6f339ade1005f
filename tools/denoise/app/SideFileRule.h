#pragma once

#include "app/InputCollector.h"
#include "jobs/SideOutput.h"

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

namespace sonoloom::tools::denoise {

// Where one kind of per-input side output goes (--vad's CSV, --spectrogram's picture): the path as
// given for one input; with several, an existing directory that gets one file per input, named
// after it. No two inputs may write the same side file. Pure: it touches no file.
class SideFileRule {
public:
    // The stem an input's side files take (standard input's is "stdin").
    static constexpr const char* kStandardInputStem = "stdin";

    // pathIsDirectory: whether path names an existing directory. Throws ToolError (Usage) when
    // several inputs need it to be a directory and it is not.
    SideFileRule(const SideOutputKind& kind, const std::string& path, bool pathIsDirectory,
                 std::size_t inputCount);

    // The input's side file; empty when the option was not given. Throws ToolError (Usage) when an
    // earlier input has the same one.
    std::string pathFor(const CollectedInput& input);

    // The input's relative path without its extension, where its side files go in a directory.
    static std::filesystem::path stemOf(const CollectedInput& input);

private:
    const SideOutputKind kind;
    const std::string path;
    const bool intoDirectory;
    std::set<std::string> taken;
};

}  // namespace sonoloom::tools::denoise
