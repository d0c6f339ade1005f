#pragma once

#include <sonoloom/audiofile/RawFormat.h>
#include "common/ToolError.h"

#include <string>

namespace sonoloom::tools::denoise {

// The values of the options that take a number or a format. Every mistake throws ToolError
// (Usage) with a message that names the option and what it expects.
class OptionValueParser {
public:
    // RATE:CH:FMT, as --raw takes it.
    static audiofile::RawFormat parseRaw(const std::string& value);
    // A whole number of workers from 1 to 4096.
    static unsigned parseJobs(const std::string& value);
    // A plain decimal number from minimum to maximum; throws naming the option otherwise.
    static double parseNumber(const std::string& name, const std::string& value, double minimum,
                              double maximum, const std::string& expected);
    // A bound of the library's settings as --help and the messages write it.
    static std::string whole(double bound);
    // The usage error with the hint every one ends with.
    static ToolError usageError(const std::string& message);
};

}  // namespace sonoloom::tools::denoise
