#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

// What becomes of an input that ends before its header or stream says it should: by default the
// audio that is there is kept and a warning says how much is missing, as sox and ffmpeg do;
// --strict refuses the file instead.
class TruncationPolicy {
public:
    explicit TruncationPolicy(bool strict) : strict(strict) {}

    // Throws FileError (InputTruncated) when strict; otherwise remembers the warning.
    // missingFrames: nullopt when the file does not say how much is gone.
    void handle(const std::string& displayName, const std::string& why,
                std::optional<std::uint64_t> missingFrames, int sampleRate);

    bool isStrict() const { return strict; }
    // Empty unless the input was found truncated.
    const std::string& getWarning() const { return warning; }

private:
    bool strict;
    std::string warning;
};

}  // namespace sonoloom::audiofile
