/*
 * Parses the values of --spectrogram-range, --spectrogram-size and --report-sample into Options.
 * After all options are read, it checks that each is used together with the options it depends on.
 * Each parser tests the characters itself before calling strtod, atoi or atol, so those
 * conversions only ever see digits, plus a point for seconds, and their lack of error reporting
 * does not matter. Every failure becomes a ToolError with the Usage exit code and a pointer to
 * --help.
 */
#include "app/VisualOptionParser.h"

#include "common/ToolError.h"
#include "report/SpectrogramPainter.h"

#include <cstdlib>
#include <optional>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;

namespace {

ToolError usageError(const std::string& message) {
    return ToolError(ExitCode::Usage, message + " (see --help)");
}

// Plain decimal seconds: digits with at most one point, no sign, no exponent, at most 10^7.
std::optional<double> parseSeconds(const std::string& text) {
    // A lone '.' passes the character loop but holds no number, so it is refused up front. "5."
    // gives 5 and ".5" gives 0.5.
    if (text.empty() || text.size() > 16 || text == ".") {
        return std::nullopt;
    }
    bool point = false;
    for (char c : text) {
        // A second point falls through to the digit test and fails, so "1.2.3" is refused.
        if (c == '.' && !point) {
            point = true;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    const double seconds = std::strtod(text.c_str(), nullptr);
    // For example, "10000001" passes the character checks but is above 1e7, so it is refused.
    if (seconds > 1e7) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<int> parsePixels(const std::string& text, int minimum, int maximum) {
    // At most five digits keeps atoi within the range of int. The bounds themselves come from the
    // caller, here the painter's minimum and maximum sides.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    const int pixels = std::atoi(text.c_str());
    if (pixels < minimum || pixels > maximum) {
        return std::nullopt;
    }
    return pixels;
}

}  // namespace

void VisualOptionParser::parseRange(const std::string& value, Options& options) {
    const auto malformed = [&](const std::string& why) {
        return usageError("malformed value for --spectrogram-range: '" + value + "' (" + why +
                          "; expected START:END in seconds, e.g. 30:45.5, or 30: to the end)");
    };
    const std::size_t colon = value.find(':');
    // Exactly one colon is required, so both "30" and "1:2:3" are refused.
    if (colon == std::string::npos || value.find(':', colon + 1) != std::string::npos) {
        throw malformed("one ':' needed");
    }
    const std::string start = value.substr(0, colon);
    const std::string end = value.substr(colon + 1);
    if (start.empty() && end.empty()) {
        throw malformed("give a start, an end or both");
    }
    // An empty START means the beginning, 0 seconds. END is validated before START, so when both
    // are malformed the message names END.
    std::optional<double> startSeconds = start.empty() ? 0.0 : parseSeconds(start);
    std::optional<double> endSeconds;
    if (!end.empty()) {
        endSeconds = parseSeconds(end);
        if (!endSeconds) {
            throw malformed("END must be a number of seconds");
        }
    }
    if (!startSeconds) {
        throw malformed("START must be a number of seconds");
    }
    // With no END the range runs to the end of the audio, so only a given END is compared. "30:30"
    // is refused because END must be strictly later than START.
    if (endSeconds && *endSeconds <= *startSeconds) {
        throw malformed("END must come after START");
    }
    // Both fields are written only after every check has passed, so a failed parse leaves Options
    // unchanged.
    options.spectrogramStart = *startSeconds;
    options.spectrogramEnd = endSeconds;
}

void VisualOptionParser::parseSize(const std::string& value, Options& options) {
    const std::size_t cross = value.find('x');
    std::optional<int> width;
    std::optional<int> height;
    // Without an 'x' both values stay empty and the same message is thrown. A second 'x' ends up
    // in the height text and fails its digit check: "1600x900x2" is refused.
    if (cross != std::string::npos) {
        width = parsePixels(value.substr(0, cross), SpectrogramPainter::kMinimumWidth,
                            SpectrogramPainter::kMaximumSide);
        height = parsePixels(value.substr(cross + 1), SpectrogramPainter::kMinimumHeight,
                             SpectrogramPainter::kMaximumSide);
    }
    if (!width || !height) {
        throw usageError("malformed value for --spectrogram-size: '" + value +
                         "' (expected WIDTHxHEIGHT in pixels, from " +
                         std::to_string(SpectrogramPainter::kMinimumWidth) + "x" +
                         std::to_string(SpectrogramPainter::kMinimumHeight) + " to " +
                         std::to_string(SpectrogramPainter::kMaximumSide) + "x" +
                         std::to_string(SpectrogramPainter::kMaximumSide) + ", e.g. 1600x900)");
    }
    options.spectrogramWidth = *width;
    options.spectrogramHeight = *height;
}

unsigned VisualOptionParser::parseSample(const std::string& value) {
    // At most seven digits keeps the value within long. Any non-digit makes digits false and
    // sample 0, so "", "0" and "-3" all fail the same test below.
    bool digits = !value.empty() && value.size() <= 7;
    for (char c : value) {
        digits = digits && c >= '0' && c <= '9';
    }
    const long sample = digits ? std::atol(value.c_str()) : 0;
    if (sample < 1) {
        throw usageError("malformed value for --report-sample: '" + value +
                         "' (a whole number of files from 1)");
    }
    return static_cast<unsigned>(sample);
}

void VisualOptionParser::checkConsistency(const Options& options) {
    // Pictures are drawn when a spectrogram file or a report directory is asked for.
    const bool pictures = !options.spectrogramPath.empty() || !options.reportDir.empty();
    // Whether a range was given is judged from the values alone: a start above 0, or any end.
    if (!pictures && (options.spectrogramStart > 0.0 || options.spectrogramEnd)) {
        throw usageError("--spectrogram-range needs --spectrogram or --report");
    }
    if (!pictures && (options.spectrogramWidth != SpectrogramPainter::kDefaultWidth ||
                      options.spectrogramHeight != SpectrogramPainter::kDefaultHeight)) {
        throw usageError("--spectrogram-size needs --spectrogram or --report");
    }
    // A reportSample of 0 stands for "not given"; parseSample never returns it.
    if (options.reportSample != 0 && options.reportDir.empty()) {
        throw usageError("--report-sample needs --report");
    }
    // A "-" is refused for either option. When both are "-", the message names --spectrogram.
    if (options.spectrogramPath == "-" || options.reportDir == "-") {
        throw usageError(options.spectrogramPath == "-"
                             ? "--spectrogram needs a file name; it cannot write to standard output"
                             : "--report needs a directory; it cannot write to standard output");
    }
}

}  // namespace sonoloom::tools::denoise
