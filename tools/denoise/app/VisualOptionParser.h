#pragma once

#include "app/Options.h"

#include <string>

namespace sonoloom::tools::denoise {

// The values of --spectrogram-range, --spectrogram-size and --report-sample, and the rules that
// tie the picture and report options together. Every mistake throws ToolError (Usage) naming the
// option, like ArgumentParser.
class VisualOptionParser {
public:
    // "START:END" in seconds, either side may be empty ("30:" to the end, ":90" from the start).
    static void parseRange(const std::string& value, Options& options);
    // "WIDTHxHEIGHT" in pixels.
    static void parseSize(const std::string& value, Options& options);
    // A whole number from 1.
    static unsigned parseSample(const std::string& value);
    // After all options are read.
    static void checkConsistency(const Options& options);
};

}  // namespace sonoloom::tools::denoise
