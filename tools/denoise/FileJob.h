#pragma once

#include "NodeChain.h"
#include "Options.h"
#include "ToolError.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace sonoloom::tools::denoise {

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
    ProgressBar* progress = nullptr;                 // may be null
    const std::atomic<bool>* interrupted = nullptr;  // may be null
};

// The outcome of one file.
struct JobReport {
    std::string input;   // as named on the command line
    std::string output;  // likewise
    ExitCode code = ExitCode::Success;
    std::string error;  // the one-line message when code is not Success
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    std::optional<double> meanVoiceActivity;  // 0..1; nothing when bypassed or unreadable
    std::optional<double> levelChangeDb;      // nothing for a silent input
    // The quality report, from the blocks the voice activity marks as noise or as speech (see
    // QualityMeter); nothing without voice activity or without such blocks.
    std::optional<double> noiseFloorBeforeDb;
    std::optional<double> noiseFloorAfterDb;
    std::optional<double> speechLevelChangeDb;
    std::optional<double> inputSnrDb;
    // The limit in force: -a DB, or the one auto settled on (infinity: full strength).
    std::optional<double> attenuationLimitDb;
    bool attenuationLimitAuto = false;
    // What the gate's look-back adds to the latency of a stream (standard input).
    std::optional<double> addedLatencyMs;

    // "in.wav -> out.wav: 12.00 s of audio, 85.3x real time, voice activity 61%, level -4.2 dB,
    // noise floor -48.1 -> -80.5 dB, speech -0.9 dB, input SNR 21.4 dB, limit auto 8.2 dB"
    std::string summaryLine() const;
};

// Denoises one input into one output: reads it, resamples to 48 kHz, runs every channel through its
// own node in 480-frame blocks, resamples back and writes the input's format. By default the nodes'
// delay is dropped from the front and the tail is flushed out with silence, so the output has
// exactly the input's length and lines up with it sample for sample.
class FileJob {
public:
    // vadPath empty: no CSV.
    FileJob(std::string input, std::string output, std::string vadPath,
            const JobSettings& settings);

    // The output path is a stem that gets the extension of the output format (standard input
    // written into a directory has no name to take one from).
    void setNameOutputAfterFormat(bool enabled) { nameOutputAfterFormat = enabled; }

    // Never throws: failures are in the report.
    JobReport run();

private:
    void checkPaths() const;
    void process(JobReport& report);

    std::string input;
    std::string output;
    std::string vadPath;
    const JobSettings& settings;
    bool nameOutputAfterFormat = false;
};

}  // namespace sonoloom::tools::denoise
