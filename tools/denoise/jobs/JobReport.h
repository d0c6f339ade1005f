#pragma once

#include "common/ToolError.h"

#include <sonoloom/denoise/Quality.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

// The outcome of one file: what the summary line, the closing count and the records of a run are
// made from. Figures that could not be measured stay empty.
struct JobReport {
    std::string input;   // as named on the command line
    std::string output;  // likewise
    ExitCode code = ExitCode::Success;
    std::string error;  // the one-line message when code is not Success
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    int sampleRate = 0;
    unsigned channels = 0;
    // The library's figures of the file (empty ones could not be measured: bypassed, silent,
    // no voice activity).
    sonoloom::denoise::Quality quality;
    // What the gate's look-back adds to the latency when the input is a stream (standard input).
    std::optional<double> addedLatencyMs;
    // Output samples at full scale.
    std::uint64_t clippedSamples = 0;
    int outputFormat = 0;  // SF_FORMAT_* of what was written
    // What the output's container changed (sample format, rate, tags), one sentence each.
    std::vector<std::string> notes;
    // A truncated input processed anyway: what is missing. Empty otherwise.
    std::string warning;
    // -n: the output exists and the input was left alone.
    bool skipped = false;

    // "in.wav -> out.wav: 12.00 s of audio, 85.3x real time, voice activity 61%, level -4.2 dB,
    // noise floor -48.1 -> -80.5 dB, speech -0.9 dB, input SNR 21.4 dB, limit auto 8.2 dB
    // (whole recording heard)", then clipping and notes when there are any (a narrow-band input
    // denoised at full strength is one); "in.wav -> out.wav: skipped, it exists (-n)".
    std::string summaryLine() const;

    // "standard input" / "standard output" for "-", the path otherwise.
    static std::string displayName(const std::string& path, bool isOutput);
};

}  // namespace sonoloom::tools::denoise
