#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sonoloom::tools::denoise {

// Builds one JSON object on one line, field by field, in the order the fields are added.
// Strings are bytes (file names need not be UTF-8): valid UTF-8 is copied, quotes, backslashes
// and control characters are escaped, and each byte that is not part of valid UTF-8 becomes
// \udcXX (XX its value), the form Python's "surrogateescape" gives it, so that os.fsencode() on
// the parsed string returns the original bytes. Numbers that are not finite are written as null.
class JsonWriter {
public:
    JsonWriter& add(std::string_view key, std::string_view value);
    JsonWriter& add(std::string_view key, const char* value) {
        return add(key, std::string_view(value));
    }
    JsonWriter& add(std::string_view key, const std::string& value) {
        return add(key, std::string_view(value));
    }
    JsonWriter& add(std::string_view key, std::int64_t value);
    JsonWriter& add(std::string_view key, std::uint64_t value);
    JsonWriter& add(std::string_view key, int value) {
        return add(key, static_cast<std::int64_t>(value));
    }
    JsonWriter& add(std::string_view key, unsigned value) {
        return add(key, static_cast<std::uint64_t>(value));
    }
    // Fixed-point with `decimals` digits after the point.
    JsonWriter& add(std::string_view key, double value, int decimals);
    // null when empty.
    JsonWriter& add(std::string_view key, std::optional<double> value, int decimals);
    JsonWriter& addNull(std::string_view key);

    // The object followed by a newline.
    std::string line() const;

    // Appends `text` as a quoted JSON string.
    static void appendString(std::string& out, std::string_view text);

private:
    void startField(std::string_view key);

    std::string body;
};

}  // namespace sonoloom::tools::denoise
