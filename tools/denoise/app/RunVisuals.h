#pragma once

#include "app/InputCollector.h"
#include "app/Options.h"
#include "jobs/JobReport.h"
#include "report/JobVisuals.h"
#include "report/ReportAssets.h"

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// The spectrogram pictures and the HTML report of a run: where each file's pictures and excerpts
// go (--spectrogram, --report, --report-sample), and the report page written after every job.
class RunVisuals {
public:
    // Plans every input's request and makes the report directory. Throws ToolError: Usage when
    // several inputs need --spectrogram to be an existing directory and it is not, or two inputs
    // would draw the same picture; OutputDirUnusable when the report directory cannot be made.
    RunVisuals(const Options& options, const std::vector<CollectedInput>& inputs);

    const JobVisuals::Request& requestFor(std::size_t index) const { return requests[index]; }

    // Writes the report's index.html (when --report was given). Throws ToolError (Failure).
    void writeReport(const std::vector<JobReport>& reports,
                     const std::vector<ReportAssets>& assets) const;

    // The planning alone, touching no file. Pictures drawn into a directory mirror the inputs'
    // relative paths, as the voice-activity files do.
    static std::vector<JobVisuals::Request> plan(const Options& options,
                                                 const std::vector<CollectedInput>& inputs,
                                                 bool spectrogramPathIsDirectory);
    // The report table's columns after the file name, and one file's cells ("n/a" for figures
    // that were not measured).
    static std::vector<std::string> columns();
    static std::vector<std::string> cellsFor(const JobReport& report);

    static constexpr const char* kPageName = "index.html";

private:
    const Options& options;
    std::vector<std::string> inputs;
    std::vector<JobVisuals::Request> requests;
};

}  // namespace sonoloom::tools::denoise
