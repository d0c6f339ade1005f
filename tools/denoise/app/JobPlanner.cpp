/*
 * Plans one job per input from the parsed options without opening any file: each job gets an
 * output path, its side-file paths and an early sample-format check. The first plan overload turns
 * each command-line input into a collected input whose relative path is its bare file name, then
 * hands over to the second. The second builds one SideFileRule per side-output row, walks the
 * inputs in order and rejects any input whose output is already taken. Directory checks go through
 * the caller's isDirectory callback, so tests can answer them from a table.
 */
#include "app/JobPlanner.h"
#include <sonoloom/audiofile/FormatNames.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include "app/SideFileRule.h"
#include "common/ToolError.h"

#include <filesystem>
#include <optional>
#include <set>
#include <utility>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;
using audiofile::FormatNames;
using audiofile::OutputFormatChooser;

namespace {

// Standard input gets this extension because its format is unknown until it is read; --container
// replaces it like any other extension.
constexpr const char* kStandardInputExtension = "wav";

}  // namespace

std::string JobPlanner::outputNameIn(const std::string& directory, const std::string& input,
                                     const std::string& relativePath, const Options& options) {
    namespace fs = std::filesystem;
    // Standard input ("-") has no path to mirror, so it takes SideFileRule's standard-input stem.
    // Any other input keeps its relative path, subfolders included: directory out, relative path
    // talk/a.mp3 and no --container give out/talk/a.mp3.
    fs::path name =
        input == "-"
            ? fs::path(SideFileRule::kStandardInputStem).replace_extension(kStandardInputExtension)
            : fs::path(relativePath);
    if (options.container) {
        name.replace_extension(FormatNames::extensionFor(*options.container));
    }
    return (fs::path(directory) / name).string();
}

std::string PlannedJob::sidePath(const std::string& option) const {
    for (const SideOutputFile& file : sideOutputs) {
        if (option == file.kind->option) {
            return file.path;
        }
    }
    return {};
}

// Each input's relative path is only its file name here, so a/x.wav and b/x.wav both become
// out/x.wav under -o out, and the second one is refused as a duplicate.
std::vector<PlannedJob> JobPlanner::plan(const Options& options, const IsDirectory& isDirectory,
                                         const std::vector<SideOutputRow>& sideOutputs) {
    std::vector<CollectedInput> inputs;
    for (const std::string& input : options.inputs) {
        inputs.push_back({input, std::filesystem::path(input).filename().string()});
    }
    return plan(options, inputs, isDirectory, sideOutputs);
}

std::vector<std::string> JobPlanner::sideDirectories(
    const Options& options, const IsDirectory& isDirectory,
    const std::vector<SideOutputRow>& sideOutputs) {
    std::vector<std::string> directories;
    for (const SideOutputRow& row : sideOutputs) {
        const std::string& path = row.pathIn(options);
        if (!path.empty() && isDirectory(path)) {
            directories.push_back(path);
        }
    }
    return directories;
}

std::vector<PlannedJob> JobPlanner::plan(const Options& options,
                                         const std::vector<CollectedInput>& inputs,
                                         const IsDirectory& isDirectory,
                                         const std::vector<SideOutputRow>& sideOutputs) {
    std::vector<SideFileRule> sideFiles;
    for (const SideOutputRow& row : sideOutputs) {
        const std::string& path = row.pathIn(options);
        // sideFiles is filled in the same order as sideOutputs, so index i below pairs each rule
        // with its row; each rule also gets whether its path is an existing directory and how many
        // inputs there are.
        sideFiles.emplace_back(row.kind, path, !path.empty() && isDirectory(path), inputs.size());
    }

    std::vector<PlannedJob> jobs;
    std::set<std::string> outputs;
    for (const CollectedInput& collected : inputs) {
        const std::string& input = collected.path;
        PlannedJob job;
        job.input = input;
        job.relativePath = collected.relativePath;
        // Without -o DIR every job shares options.output, so two or more inputs with an output
        // other than "-" fail the duplicate check below.
        job.output = options.outputDir.empty()
                         ? options.output
                         : outputNameIn(options.outputDir, input, collected.relativePath, options);
        // Refused here, before any work, rather than when the job gets to it.
        const std::optional<int> container =
            options.container ? options.container
                              : OutputFormatChooser::containerForName(job.output);
        // --container takes precedence over the output's name; when neither yields a container, or
        // no --sample-format was given, nothing is checked here.
        if (container && options.sampleFormat) {
            OutputFormatChooser::checkSampleFormat(job.output, *container, *options.sampleFormat);
        }
        for (std::size_t i = 0; i < sideOutputs.size(); ++i) {
            std::string path = sideFiles[i].pathFor(collected);
            if (!path.empty()) {
                // The stored kind points into the sideOutputs vector passed in, so that vector
                // must outlive the returned jobs.
                job.sideOutputs.push_back({&sideOutputs[i].kind, std::move(path)});
            }
        }
        // Any number of jobs may write to standard output. Other names must be unique as exact
        // strings, which std::set::insert reports through its second member.
        if (job.output != "-" && !outputs.insert(job.output).second) {
            throw ToolError(ExitCode::Usage,
                            job.output + ": two inputs would write the same output (see --help)");
        }
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace sonoloom::tools::denoise
