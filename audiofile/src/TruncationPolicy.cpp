/*
 * Decides what happens when an input turns out shorter than it claims: strict mode throws, and
 * otherwise only the first finding becomes the warning, stating how much audio is gone.
 */
#include "TruncationPolicy.h"

#include <sonoloom/audiofile/FileError.h>

#include <cstdio>

namespace sonoloom::audiofile {

void TruncationPolicy::handle(const std::string& displayName, const std::string& why,
                              std::optional<std::uint64_t> missingFrames, int sampleRate) {
    if (strict) {
        throw FileError(ExitCode::InputTruncated, displayName + ": truncated file (" + why + ")");
    }
    if (!warning.empty()) {
        return;  // the first finding says it
    }
    std::string missing = "an unknown amount of audio is missing";
    // A duration needs both a frame count and a positive rate: 22050 frames at 44100 Hz reads
    // "0.50 s (22050 frames)".
    if (missingFrames && sampleRate > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof(seconds), "%.2f s",
                      static_cast<double>(*missingFrames) / sampleRate);
        missing = std::string(seconds) + " (" + std::to_string(*missingFrames) +
                  " frames) of audio are missing";
    }
    warning = displayName + ": truncated file (" + why + "); " + missing +
              ", processed up to where the data ends (--strict refuses such files)";
}

}  // namespace sonoloom::audiofile
