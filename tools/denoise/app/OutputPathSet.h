#pragma once

#include "app/JobPlanner.h"
#include "app/Options.h"

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sonoloom::tools::denoise {

// Every file a run reads and writes, so that no two outputs (audio, voice-activity file, picture,
// report page, manifest) land on one file and none lands on an input. Paths are compared as the
// files they name: relative or absolute, through symlinks and "..".
class OutputPathSet {
public:
    void addInput(const std::string& path);
    // role names the output in messages: "the audio output", "the spectrogram". Throws ToolError
    // (Usage) when another output has path; one that is an input is kept for throwIfOnInputs.
    // Empty paths and "-" are not files. inPlace: the file is appended to rather than replaced
    // by a rename, so a hard link to an input counts as that input.
    void addOutput(const std::string& path, const std::string& role, bool inPlace = false);
    // Throws ToolError (OutputIsInput) naming every output that is an input.
    void throwIfOnInputs() const;

    // Every output of a run: the jobs' audio and side files, the report page and the manifest.
    // Throws as addOutput does.
    static void checkRun(const Options& options, const std::vector<PlannedJob>& jobs);
    // The report's page, or empty without --report.
    static std::string reportPageOf(const Options& options);

private:
    static std::string identityOf(const std::string& path);

    std::map<std::string, bool> inputs;
    std::set<std::pair<dev_t, ino_t>> inputFiles;  // device and inode of the existing ones
    std::map<std::string, std::string> outputs;    // identity -> role
    std::vector<std::string> onInputs;
};

}  // namespace sonoloom::tools::denoise
