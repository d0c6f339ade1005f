#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonoloom::tools::denoise {

// Replaces NaN and infinite input samples with 0 where they enter the denoising path, so that no
// stage (the dry signal of a limit, the gate, a bypass) can carry them to the output, and counts
// them for the summary.
class NonFiniteSanitiser {
public:
    // Cleans samples in place; allocates nothing.
    void clean(float* samples, std::size_t count);

    std::uint64_t getReplaced() const { return replaced; }
    // "100 non-finite input samples taken as 0"; empty when there were none.
    std::string note() const;

private:
    std::uint64_t replaced = 0;
};

}  // namespace sonoloom::tools::denoise
