#pragma once

#include "common/AudioFileNames.h"

#include <sonoloom/audiofile/AtomicFile.h>
#include <sonoloom/audiofile/RawFormat.h>
#include "jobs/JobReport.h"
#include "jobs/SideOutput.h"
#include "report/JobVisuals.h"
#include "report/ReportAssets.h"

#include <sonoloom/denoise/Settings.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

class JobProgress;

// What every job of a run shares: how files are read and written, and how they are denoised.
struct JobSettings {
    // The denoising; each job fills in its file's rate and channel count.
    sonoloom::denoise::Settings denoise;
    std::optional<RawFormat> raw;     // --raw: headerless input
    bool strict = false;              // --strict: a truncated input is refused
    std::optional<int> container;     // --container: SF_FORMAT_* major type (plus Ogg codec)
    std::optional<int> sampleFormat;  // SF_FORMAT_* subtype of the outputs
    // -y: a file that appears at an output during the run is replaced; otherwise the job fails.
    bool overwrite = false;
    // Why the plug-in's voice activity cannot be read; empty when it can.
    std::string voiceActivityError;
    JobProgress* progress = nullptr;                 // may be null
    const std::atomic<bool>* interrupted = nullptr;  // may be null
};

// Denoises one input into one output: reads it, runs it through a Denoiser (see
// sonoloom/denoise/Denoiser.h) and writes the format the output's name or --container asks for
// (see OutputFormatChooser), with the input's tags. By default the output has exactly the input's
// length and lines up with it sample for sample (unless the container needs another rate).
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
    // The open files and the denoiser of one run.
    struct Streams;

    void checkPaths() const;
    void process(JobReport& report);
    void openOutput(Streams& streams, JobReport& report) const;
    void makeDenoiser(Streams& streams) const;
    void streamAudio(Streams& streams) const;
    void writeDenoised(Streams& streams, bool ending) const;
    void writeSideOutputs(const Streams& streams) const;
    void finishVisuals(Streams& streams);
    void fillReport(const Streams& streams, JobReport& report) const;
    AtomicFile::Existing existingOutputs() const;
    bool interrupted() const;

    std::string input;
    std::string output;
    std::vector<SideOutputFile> sideOutputs;
    // A copy: a job may outlive the settings it was made from.
    const JobSettings settings;
    JobVisuals::Request visualsRequest;
    ReportAssets reportAssets;
};

}  // namespace sonoloom::tools::denoise
