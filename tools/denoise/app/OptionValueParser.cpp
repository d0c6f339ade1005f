/*
 * Turns the text of numeric and format options into checked values, and throws a usage error
 * naming the option whenever a value is malformed or out of range. parseRaw splits the --raw value
 * on colons, checks each field with the strict unsigned reader, and looks the sample format up in
 * FormatNames. parseJobs uses the same unsigned reader. parseNumber accepts only a plain decimal
 * with an optional leading minus. Every error passes through usageError, so each message ends with
 * the same help hint.
 */
#include "app/OptionValueParser.h"

#include <sonoloom/audiofile/FormatNames.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace sonoloom::tools::denoise {

using audiofile::ExitCode;
using audiofile::FormatNames;
using audiofile::RawFormat;

namespace {

// Strict decimal: digits only, no sign, no spaces, no trailing text.
bool parseUnsigned(const std::string& text, unsigned long long maximum, unsigned long long& value) {
    // Twelve digits stay far below the range of unsigned long long, so strtoull cannot overflow
    // here; the errno check is kept as a second guard.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    // Rejecting every non-digit up front stops strtoull from accepting a leading "+", "-" or
    // whitespace, which it would otherwise allow.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= maximum;
}

// std::getline yields nothing for an empty text and drops a field that is empty and last, so
// "16000:1:" would give two parts. The check after the loop adds that empty third field, so a
// trailing colon counts as a field and fails later as a bad format rather than a wrong field
// count.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

}  // namespace

// The cast truncates toward zero, so a bound of 12.9 prints as "12".
std::string OptionValueParser::whole(double bound) {
    return std::to_string(static_cast<long long>(bound));
}

ToolError OptionValueParser::usageError(const std::string& message) {
    return ToolError(ExitCode::Usage, message + " (see --help)");
}

RawFormat OptionValueParser::parseRaw(const std::string& value) {
    const std::vector<std::string> parts = split(value, ':');
    const auto malformed = [&](const std::string& why) {
        return usageError("malformed value for --raw: '" + value + "' (" + why +
                          "; expected RATE:CH:FMT, e.g. 16000:1:s16)");
    };
    // Splitting "16000:1" gives 2 parts and "1:2:3:4" gives 4; both stop here, before any field is
    // read.
    if (parts.size() != 3) {
        throw malformed("three fields needed");
    }
    unsigned long long rate = 0;
    unsigned long long channels = 0;
    // libsndfile's own limits: rates up to 655350 Hz, up to 1024 channels.
    if (!parseUnsigned(parts[0], 655350, rate) || rate < 1000) {
        throw malformed("rate must be a whole number of Hz from 1000 to 655350");
    }
    if (!parseUnsigned(parts[1], 1024, channels) || channels == 0) {
        throw malformed("channels must be from 1 to 1024");
    }
    const std::optional<int> sampleFormat = FormatNames::parseSampleFormat(parts[2]);
    if (!sampleFormat) {
        throw malformed(std::string("format must be one of ") + FormatNames::sampleFormatList());
    }
    RawFormat raw;
    raw.sampleRate = static_cast<int>(rate);
    raw.channels = static_cast<int>(channels);
    raw.sampleFormat = *sampleFormat;
    return raw;
}

unsigned OptionValueParser::parseJobs(const std::string& value) {
    unsigned long long jobs = 0;
    if (!parseUnsigned(value, 4096, jobs) || jobs == 0) {
        throw usageError("malformed value for --jobs: '" + value +
                         "' (a whole number from 1 to 4096)");
    }
    return static_cast<unsigned>(jobs);
}

double OptionValueParser::parseNumber(const std::string& name, const std::string& value,
                                      double minimum, double maximum, const std::string& expected) {
    // Digits with at most one decimal point; a sign only to name a negative value as such.
    const std::size_t start = !value.empty() && value[0] == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    // The 16-character cap bounds what strtod sees. Once plain is false, the loop stops at the
    // next check.
    bool plain = value.size() > start && value.size() <= 16;
    for (std::size_t i = start; plain && i < value.size(); ++i) {
        if (value[i] >= '0' && value[i] <= '9') {
            digits = true;
        } else if (value[i] == '.' && !point) {
            point = true;
        } else {
            plain = false;
        }
    }
    // strtod runs only on text the scan accepted, so it reads the whole string. For example, "1."
    // gives 1.0 and ".5" gives 0.5, while "." fails because it has no digit.
    const double number = plain && digits ? std::strtod(value.c_str(), nullptr) : 0.0;
    if (!plain || !digits || number < minimum || number > maximum) {
        const bool negative = plain && digits && number < 0.0;
        throw usageError("malformed value for " + name + ": '" + value + "' (" +
                         (negative ? "negative; " : "") + expected + ")");
    }
    // "-0" is zero: adding +0 drops the sign, so it never prints as -0.0.
    return number + 0.0;
}

}  // namespace sonoloom::tools::denoise
