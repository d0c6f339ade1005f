/*
 * Builds a finished job's one-line summary from the report's fields, in a fixed order: names,
 * duration and speed, voice activity, level change, then only the quality figures that were
 * measured, the clipping remark, free-form notes and a narrow-band hint. Absent figures are left
 * out or shown as n/a, so the line's length depends on what the job measured.
 */
#include "jobs/JobReport.h"

#include "jobs/ClipNote.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace sonoloom::tools::denoise {

std::string JobReport::summaryLine() const {
    std::ostringstream line;
    line << displayName(input, false) << " -> " << displayName(output, true) << ": ";
    // A skipped job gets only its names and the reason, with no figures.
    if (skipped) {
        line << "skipped, it exists (-n)";
        return line.str();
    }
    // Each figure is formatted by snprintf into this one bounded buffer and then appended, so a
    // long value is cut off rather than overflowing.
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f s of audio, ", audioSeconds);
    line << text;
    // A zero wall time would divide by zero, so the speed is left out. Example: 12.5 s of audio in
    // 2.5 s gives "5.0x real time".
    if (wallSeconds > 0.0) {
        std::snprintf(text, sizeof(text), "%.1fx real time, ", audioSeconds / wallSeconds);
        line << text;
    }
    // The mean is a fraction, so 0.734 prints as "voice activity 73%".
    if (quality.meanVoiceActivity) {
        std::snprintf(text, sizeof(text), "voice activity %.0f%%, ",
                      *quality.meanVoiceActivity * 100.0);
        line << text;
    } else {
        line << "voice activity n/a, ";
    }
    // No level change means the input was silent; an infinite one means the output was silent.
    // They are told apart before formatting the number.
    if (!quality.levelChangeDb) {
        line << "level n/a (silent input)";
    } else if (std::isinf(*quality.levelChangeDb)) {
        line << "level -inf dB (silent output)";
    } else {
        std::snprintf(text, sizeof(text), "level %+.1f dB", *quality.levelChangeDb);
        line << text;
    }
    if (quality.noiseFloorBeforeDb && quality.noiseFloorAfterDb) {
        std::snprintf(text, sizeof(text), ", noise floor %.1f -> %.1f dB",
                      *quality.noiseFloorBeforeDb, *quality.noiseFloorAfterDb);
        line << text;
    }
    if (quality.speechLevelChangeDb) {
        std::snprintf(text, sizeof(text), ", speech %+.1f dB", *quality.speechLevelChangeDb);
        line << text;
    }
    if (quality.inputSnrDb) {
        std::snprintf(text, sizeof(text), ", input SNR %.1f dB", *quality.inputSnrDb);
        line << text;
    }
    if (quality.attenuationLimitDb) {
        line << ", limit " << (quality.attenuationLimitAuto ? "auto " : "");
        const char* heard =
            quality.attenuationLimitHeardWhole ? "whole recording heard" : "as it streamed";
        // An infinite limit means no limit. When it was chosen automatically it reads "none (full
        // strength; whole recording heard)" or "as it streamed"; otherwise it reads "none (full
        // strength)".
        if (std::isinf(*quality.attenuationLimitDb)) {
            line << "none (full strength" << (quality.attenuationLimitAuto ? "; " : "")
                 << (quality.attenuationLimitAuto ? heard : "") << ")";
        } else {
            std::snprintf(text, sizeof(text), "%.1f dB", *quality.attenuationLimitDb);
            line << text;
            if (quality.attenuationLimitAuto) {
                line << " (" << heard << ")";
            }
        }
    }
    if (addedLatencyMs) {
        std::snprintf(text, sizeof(text), ", gate look-back adds %.0f ms latency", *addedLatencyMs);
        line << text;
    }
    // A zero count adds nothing; ClipNote is only asked about a non-zero count.
    if (clippedSamples > 0) {
        line << ", " << ClipNote::describe(clippedSamples, outputFormat);
    }
    for (const std::string& note : notes) {
        line << "; " << note;
    }
    // The hint is added only when no limit was set and a noise floor was measured, so a job that
    // already chose a limit does not get it.
    if (quality.narrowBand && !quality.attenuationLimitDb && quality.noiseFloorBeforeDb) {
        line << "; narrow-band input (telephone speech?): full strength can damage it, try -a auto";
    }
    return line.str();
}

}  // namespace sonoloom::tools::denoise
