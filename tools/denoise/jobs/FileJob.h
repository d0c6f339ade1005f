#pragma once

#include "jobs/JobReport.h"
#include "jobs/SideOutput.h"
#include "report/JobVisuals.h"
#include "report/ReportAssets.h"

#include <sonoloom/denoisefile/FileSettings.h>

#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

class JobProgress;

// What every job of a run shares: how files are read, denoised and written (the library's
// settings: --raw, --strict, --container, --sample-format, -y, the interrupt flag), and the
// progress line.
struct JobSettings : denoisefile::FileSettings {
    JobProgress* progress = nullptr;  // may be null
};

// Denoises one input into one output through the library's FileDenoiser (see
// sonoloom/denoisefile/FileDenoiser.h), and adds what only the command line does: the progress
// line, the side outputs (SideOutputKind) and the spectrogram picture and report excerpts.
class FileJob {
public:
    // sideOutputs: the side files to write once the audio is (see SideOutputKind).
    FileJob(std::string input, std::string output, std::vector<SideOutputFile> sideOutputs,
            JobSettings settings);
    ~FileJob();

    // The file's spectrogram picture and report excerpts; none unless the request wants them.
    void setVisuals(const JobVisuals::Request& request) { visualsRequest = request; }
    // What the job left in the report directory, once run() is done.
    const ReportAssets& getReportAssets() const { return reportAssets; }

    // Never throws: failures are in the report.
    JobReport run();

private:
    // Hears the library's job: progress, pictures, side files.
    class Observer;

    std::string input;
    std::string output;
    std::vector<SideOutputFile> sideOutputs;
    // A copy: a job may outlive the settings it was made from.
    const JobSettings settings;
    JobVisuals::Request visualsRequest;
    ReportAssets reportAssets;
};

}  // namespace sonoloom::tools::denoise
