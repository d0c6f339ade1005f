#pragma once

#include "app/Options.h"
#include "app/ToolError.h"
#include "pipeline/JobReport.h"
#include "pipeline/NodeChain.h"
#include "report/JobVisuals.h"
#include "report/ReportAssets.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace sonoloom::tools::denoise {

class CoreBudget;
class ProgressBar;
class VadReader;

// What every job of a run shares.
struct JobSettings {
    const Options* options = nullptr;
    NodeChain::NodeMaker makeNode;
    const VadReader* vad = nullptr;  // may be null: no voice activity
    // Measured delay of the nodes, in 48 kHz samples; dropped from the output unless
    // options->keepLatency.
    std::size_t latency = 0;
    // The most threads one file's channels run on (-j), and the run's cores that no file worker
    // holds, which a file borrows chunk by chunk (null: it may always use `threads`).
    unsigned threads = 1;
    CoreBudget* spareCores = nullptr;
    ProgressBar* progress = nullptr;                 // may be null
    const std::atomic<bool>* interrupted = nullptr;  // may be null
};

// Denoises one input into one output: reads it, resamples to 48 kHz, runs every channel through its
// own node in 480-frame blocks, resamples back and writes the format the output's name or
// --container asks for (see OutputFormatChooser), with the input's tags. By default the nodes'
// delay is dropped from the front and the tail is flushed out with silence, so the output has
// exactly the input's length and lines up with it sample for sample (unless the container needs
// another rate).
class FileJob {
public:
    // vadPath empty: no CSV.
    FileJob(std::string input, std::string output, std::string vadPath,
            const JobSettings& settings);

    // The file's spectrogram picture and report excerpts; none unless the request wants them.
    void setVisuals(const JobVisuals::Request& request) { visualsRequest = request; }
    // What the job left in the report directory, once run() is done.
    const ReportAssets& getReportAssets() const { return reportAssets; }

    // Never throws: failures are in the report.
    JobReport run();

private:
    void checkPaths() const;
    void process(JobReport& report);

    std::string input;
    std::string output;
    std::string vadPath;
    const JobSettings& settings;
    JobVisuals::Request visualsRequest;
    ReportAssets reportAssets;
};

}  // namespace sonoloom::tools::denoise
