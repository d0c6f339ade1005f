#pragma once

#include <sonoloom/denoisefile/Export.h>

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/denoise/Quality.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoisefile {

/// The outcome of one file: what the command line's summary and manifest line and Python's dict
/// are made from. Figures that could not be measured stay empty.
struct SONOLOOM_DENOISEFILE_API FileResult {
    std::string input;   ///< as named by the caller; "-" is standard input
    std::string output;  ///< likewise; "-" is standard output
    /// How the job ended: the command line's exit status for it.
    sonoloom::audiofile::ExitCode code = sonoloom::audiofile::ExitCode::Success;
    std::string error;          ///< the one-line message when code is not Success
    double audioSeconds = 0.0;  ///< of the input read
    double wallSeconds = 0.0;   ///< the job's own time, checks and side files included
    int sampleRate = 0;         ///< the input's
    unsigned channels = 0;      ///< likewise
    /// The library's figures of the file (empty ones could not be measured: bypassed, silent,
    /// no voice activity).
    sonoloom::denoise::Quality quality;
    /// What the gate's look-back adds to the latency when the input is standard input.
    std::optional<double> addedLatencyMs;
    /// Output samples at full scale (see ClipCounter).
    std::uint64_t clippedSamples = 0;
    int outputFormat = 0;  ///< SF_FORMAT_* of what was written
    /// What the output's container changed (sample format, rate, tags), one sentence each.
    std::vector<std::string> notes;
    /// A truncated input processed anyway: what is missing. Empty otherwise.
    std::string warning;
    /// The plug-in that denoised it; empty when no denoiser was made.
    std::string pluginPath;

    /// [any thread] "standard input" / "standard output" for "-", the path otherwise.
    static std::string displayName(const std::string& path, bool isOutput);
};

}  // namespace sonoloom::denoisefile
