#include "common/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace sonoloom::tools::denoise {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF or cut short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    // Reads bytes as unsigned, so lead values 0x80 to 0xff compare correctly against the ranges
    // below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // Sets the allowed range for the second byte. Example: E0 80 80 would encode U+0000 in
        // three bytes; 0x80 is below 0xa0, so it is rejected.
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and each of its bytes is escaped on
    // its own.
    if (i + length > text.size()) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) {
            return 0;
        }
    }
    return length;
}

// JSON's two-character escapes; nullptr for every other byte.
const char* shortEscape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

}  // namespace

void JsonWriter::appendString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const char* escape = shortEscape(c)) {
            out += escape;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\udc";
            out += hex[c >> 4];
            out += hex[c & 0xf];
            ++i;
            continue;
        }
        out.append(text.data() + i, length);
        i += length;
    }
    out += '"';
}

void JsonWriter::startField(std::string_view key) {
    // An empty body means no field has been written yet, so the first field opens the object and
    // later ones add a comma.
    body += body.empty() ? "{" : ",";
    appendString(body, key);
    body += ':';
}

JsonWriter& JsonWriter::add(std::string_view key, std::string_view value) {
    startField(key);
    appendString(body, value);
    return *this;
}

JsonWriter& JsonWriter::add(std::string_view key, std::int64_t value) {
    startField(key);
    body += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::add(std::string_view key, std::uint64_t value) {
    startField(key);
    body += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::add(std::string_view key, double value, int decimals) {
    // Checks for a non-finite value before startField, so addNull writes the key only once.
    if (!std::isfinite(value)) {
        return addNull(key);
    }
    // The first snprintf with a null buffer returns the length needed; the second writes into a
    // string of exactly that size, with room for its terminator.
    std::string number(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, value)),
                       '\0');
    std::snprintf(number.data(), number.size() + 1, "%.*f", decimals, value);
    // "-0.00" is valid JSON but reads oddly next to its neighbours.
    if (number.find_first_not_of("-0.") == std::string::npos && number[0] == '-') {
        // Example: -0.001 with 2 decimals prints "-0.00", which contains only '-', '0' and '.', so
        // it becomes "0.00".
        number.erase(0, 1);
    }
    startField(key);
    body += number;
    return *this;
}

JsonWriter& JsonWriter::add(std::string_view key, std::optional<double> value, int decimals) {
    return value ? add(key, *value, decimals) : addNull(key);
}

JsonWriter& JsonWriter::addNull(std::string_view key) {
    startField(key);
    body += "null";
    return *this;
}

std::string JsonWriter::line() const {
    // A writer with no fields gives "{}\n".
    return (body.empty() ? std::string("{") : body) + "}\n";
}

}  // namespace sonoloom::tools::denoise
