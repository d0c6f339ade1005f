#include "app/JobPlanner.h"

#include "app/ToolError.h"
#include "audio_io/FormatNames.h"

#include <filesystem>
#include <set>

namespace sonoloom::tools::denoise {

namespace {

constexpr const char* kStandardInputName = "stdin";

}  // namespace

std::vector<PlannedJob> JobPlanner::plan(const Options& options, bool vadPathIsDirectory) {
    namespace fs = std::filesystem;
    const bool severalInputs = options.inputs.size() > 1;
    if (severalInputs && !options.vadPath.empty() && !vadPathIsDirectory) {
        throw ToolError(ExitCode::Usage, options.vadPath +
                                             ": with several inputs --vad needs an existing "
                                             "directory (see --help)");
    }
    const bool vadIntoDirectory = !options.vadPath.empty() && vadPathIsDirectory;

    std::vector<PlannedJob> jobs;
    std::set<std::string> outputs;
    for (const std::string& input : options.inputs) {
        const bool fromStandardInput = input == "-";
        const fs::path inputPath(input);
        PlannedJob job;
        job.input = input;
        if (options.outputDir.empty()) {
            job.output = options.output;
        } else {
            // Named after the input; an explicit container brings its own extension. Standard
            // input has no name and gets one from its format later.
            fs::path name = fromStandardInput ? fs::path(kStandardInputName) : inputPath.filename();
            if (options.container && !fromStandardInput) {
                name.replace_extension(FormatNames::extensionFor(*options.container));
            }
            job.output = (fs::path(options.outputDir) / name).string();
            job.nameOutputAfterFormat = fromStandardInput;
        }
        if (vadIntoDirectory) {
            const fs::path stem =
                fromStandardInput ? fs::path(kStandardInputName) : inputPath.stem();
            job.vadPath = (fs::path(options.vadPath) / stem).string() + ".csv";
        } else {
            job.vadPath = options.vadPath;
        }
        if (job.output != "-" && !outputs.insert(job.output).second) {
            throw ToolError(ExitCode::Usage,
                            job.output + ": two inputs would write the same output (see --help)");
        }
        jobs.push_back(job);
    }
    return jobs;
}

}  // namespace sonoloom::tools::denoise
