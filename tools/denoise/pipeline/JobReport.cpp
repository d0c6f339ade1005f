/*
 * Builds a job's one-line summary: input and output names, with "-" shown as standard input or
 * output, then audio length, speed against real time, mean voice activity and level change. Each
 * missing value falls back to fixed wording instead of a number.
 */
#include "pipeline/JobReport.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace sonoloom::tools::denoise {

std::string JobReport::displayName(const std::string& path, bool isOutput) {
    if (path == "-") {
        return isOutput ? "standard output" : "standard input";
    }
    return path;
}

std::string JobReport::summaryLine() const {
    std::ostringstream line;
    line << displayName(input, false) << " -> " << displayName(output, true) << ": ";
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f s of audio, ", audioSeconds);
    line << text;
    // No speed figure when the wall time is zero, which would divide by zero; for example 10 s of
    // audio in 2 s gives "5.0x real time".
    if (wallSeconds > 0.0) {
        std::snprintf(text, sizeof(text), "%.1fx real time, ", audioSeconds / wallSeconds);
        line << text;
    }
    if (meanVoiceActivity) {
        // The fraction becomes a whole percentage: 0.42 prints "voice activity 42%".
        std::snprintf(text, sizeof(text), "voice activity %.0f%%, ", *meanVoiceActivity * 100.0);
        line << text;
    } else {
        line << "voice activity n/a, ";
    }
    // No value means the input was silent; an infinite value gets its own wording instead of a
    // printed infinity.
    if (!levelChangeDb) {
        line << "level n/a (silent input)";
    } else if (std::isinf(*levelChangeDb)) {
        line << "level -inf dB (silent output)";
    } else {
        std::snprintf(text, sizeof(text), "level %+.1f dB", *levelChangeDb);
        line << text;
    }
    return line.str();
}

}  // namespace sonoloom::tools::denoise
