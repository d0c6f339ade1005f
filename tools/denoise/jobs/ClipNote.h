#pragma once

#include <cstdint>
#include <string>

namespace sonoloom::tools::denoise {

// The summary's remark on full-scale output samples (see sonoloom/denoisefile/ClipCounter.h).
class ClipNote {
public:
    // For a non-zero count: how many, and what the user can do about it. format: the output's
    // full SF_FORMAT_* value.
    static std::string describe(std::uint64_t clipped, int format);
};

}  // namespace sonoloom::tools::denoise
