#include "jobs/JobReport.h"

#include "jobs/ClipCounter.h"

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
    if (skipped) {
        line << "skipped, it exists (-n)";
        return line.str();
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f s of audio, ", audioSeconds);
    line << text;
    if (wallSeconds > 0.0) {
        std::snprintf(text, sizeof(text), "%.1fx real time, ", audioSeconds / wallSeconds);
        line << text;
    }
    if (meanVoiceActivity) {
        std::snprintf(text, sizeof(text), "voice activity %.0f%%, ", *meanVoiceActivity * 100.0);
        line << text;
    } else {
        line << "voice activity n/a, ";
    }
    if (!levelChangeDb) {
        line << "level n/a (silent input)";
    } else if (std::isinf(*levelChangeDb)) {
        line << "level -inf dB (silent output)";
    } else {
        std::snprintf(text, sizeof(text), "level %+.1f dB", *levelChangeDb);
        line << text;
    }
    if (noiseFloorBeforeDb && noiseFloorAfterDb) {
        std::snprintf(text, sizeof(text), ", noise floor %.1f -> %.1f dB", *noiseFloorBeforeDb,
                      *noiseFloorAfterDb);
        line << text;
    }
    if (speechLevelChangeDb) {
        std::snprintf(text, sizeof(text), ", speech %+.1f dB", *speechLevelChangeDb);
        line << text;
    }
    if (inputSnrDb) {
        std::snprintf(text, sizeof(text), ", input SNR %.1f dB", *inputSnrDb);
        line << text;
    }
    if (attenuationLimitDb) {
        line << ", limit " << (attenuationLimitAuto ? "auto " : "");
        const char* heard = attenuationLimitHeardWhole ? "whole recording heard" : "as it streamed";
        if (std::isinf(*attenuationLimitDb)) {
            line << "none (full strength" << (attenuationLimitAuto ? "; " : "")
                 << (attenuationLimitAuto ? heard : "") << ")";
        } else {
            std::snprintf(text, sizeof(text), "%.1f dB", *attenuationLimitDb);
            line << text;
            if (attenuationLimitAuto) {
                line << " (" << heard << ")";
            }
        }
    }
    if (addedLatencyMs) {
        std::snprintf(text, sizeof(text), ", gate look-back adds %.0f ms latency", *addedLatencyMs);
        line << text;
    }
    if (clippedSamples > 0) {
        line << ", " << ClipCounter::describe(clippedSamples, outputFormat);
    }
    for (const std::string& note : notes) {
        line << "; " << note;
    }
    if (narrowBand && !attenuationLimitDb && noiseFloorBeforeDb) {
        line << "; narrow-band input (telephone speech?): full strength can damage it, try -a auto";
    }
    return line.str();
}

}  // namespace sonoloom::tools::denoise
