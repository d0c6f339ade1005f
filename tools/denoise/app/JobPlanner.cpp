#include "app/JobPlanner.h"
#include <sonoloom/audiofile/FormatNames.h>
#include <sonoloom/audiofile/OutputFormatChooser.h>
#include "app/SideFileRule.h"
#include "common/ToolError.h"

#include <filesystem>
#include <optional>
#include <set>

namespace sonoloom::tools::denoise {

namespace {

constexpr const char* kStandardInputExtension = "wav";

}  // namespace

std::string JobPlanner::outputNameIn(const std::string& directory, const std::string& input,
                                     const std::string& relativePath, const Options& options) {
    namespace fs = std::filesystem;
    fs::path name =
        input == "-"
            ? fs::path(SideFileRule::kStandardInputStem).replace_extension(kStandardInputExtension)
            : fs::path(relativePath);
    if (options.container) {
        name.replace_extension(FormatNames::extensionFor(*options.container));
    }
    return (fs::path(directory) / name).string();
}

std::vector<PlannedJob> JobPlanner::plan(const Options& options, bool vadPathIsDirectory) {
    std::vector<CollectedInput> inputs;
    for (const std::string& input : options.inputs) {
        inputs.push_back({input, std::filesystem::path(input).filename().string()});
    }
    return plan(options, inputs, vadPathIsDirectory);
}

std::vector<PlannedJob> JobPlanner::plan(const Options& options,
                                         const std::vector<CollectedInput>& inputs,
                                         bool vadPathIsDirectory) {
    SideFileRule vadFiles({"--vad", ".csv", "write the same voice-activity file"}, options.vadPath,
                          vadPathIsDirectory, inputs.size());

    std::vector<PlannedJob> jobs;
    std::set<std::string> outputs;
    for (const CollectedInput& collected : inputs) {
        const std::string& input = collected.path;
        PlannedJob job;
        job.input = input;
        job.relativePath = collected.relativePath;
        job.output = options.outputDir.empty()
                         ? options.output
                         : outputNameIn(options.outputDir, input, collected.relativePath, options);
        // Refused here, before any work, rather than when the job gets to it.
        const std::optional<int> container =
            options.container ? options.container
                              : OutputFormatChooser::containerForName(job.output);
        if (container && options.sampleFormat) {
            OutputFormatChooser::checkSampleFormat(job.output, *container, *options.sampleFormat);
        }
        job.vadPath = vadFiles.pathFor(collected);
        if (job.output != "-" && !outputs.insert(job.output).second) {
            throw ToolError(ExitCode::Usage,
                            job.output + ": two inputs would write the same output (see --help)");
        }
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace sonoloom::tools::denoise
