#pragma once

#include "common/ToolError.h"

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
    std::optional<double> meanVoiceActivity;  // 0..1; nothing when bypassed or unreadable
    std::optional<double> levelChangeDb;      // nothing for a silent input
    // Estimated from the voice activity: the level of the blocks it marks as noise before and
    // after denoising, the level change of the blocks it marks as speech, and the input's
    // speech-to-noise ratio.
    std::optional<double> noiseFloorBeforeDb;
    std::optional<double> noiseFloorAfterDb;
    std::optional<double> speechLevelChangeDb;
    std::optional<double> inputSnrDb;
    // The attenuation limit applied (the chosen one when it was picked automatically; infinity
    // when auto settled on full strength).
    std::optional<double> attenuationLimitDb;
    bool attenuationLimitAuto = false;
    // auto chose its limit having heard the whole recording (a regular file), not as it streamed.
    bool attenuationLimitHeardWhole = false;
    // The input's speech holds next to nothing above 6 kHz (telephone speech, an 8 kHz rate).
    bool narrowBand = false;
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
