#pragma once

#include "common/ToolError.h"

#include <sonoloom/denoisefile/FileResult.h>

#include <string>
#include <utility>

namespace sonoloom::tools::denoise {

// The outcome of one file: the library's result (sonoloom/denoisefile/FileResult.h) and what the
// command line adds. The summary line, the closing count and the records of a run are made from it.
struct JobReport : denoisefile::FileResult {
    JobReport() = default;
    explicit JobReport(denoisefile::FileResult result)
        : denoisefile::FileResult(std::move(result)) {}

    // -n: the output exists and the input was left alone.
    bool skipped = false;

    // "in.wav -> out.wav: 12.00 s of audio, 85.3x real time, voice activity 61%, level -4.2 dB,
    // noise floor -48.1 -> -80.5 dB, speech -0.9 dB, input SNR 21.4 dB, limit auto 8.2 dB
    // (whole recording heard)", then clipping and notes when there are any (a narrow-band input
    // denoised at full strength is one); "in.wav -> out.wav: skipped, it exists (-n)".
    std::string summaryLine() const;
};

}  // namespace sonoloom::tools::denoise
