#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonoloom::tools::denoise {

// Reads one string field of a JSON object given on one line, as JSONL manifests hold them
// (NeMo's {"audio_filepath": ..., "duration": ..., "text": ...}). The whole line is checked to be
// one well-formed object; other fields are skipped whatever they hold.
class JsonFieldReader {
public:
    // The unescaped value of the top-level field `key`, or nothing when the object has no such
    // field. \udcXX escapes that stand alone become the byte XX again (the way JsonWriter and
    // Python's "surrogateescape" write bytes that are not UTF-8). Throws std::invalid_argument
    // with the reason when the line is not one JSON object or the field is not a string.
    static std::optional<std::string> stringField(std::string_view line, std::string_view key);
};

}  // namespace sonoloom::tools::denoise
