#pragma once

#include <sonoloom/denoisefile/Export.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonoloom::denoisefile {

/// NaN and infinite samples in a caller's own copies of the input (pictures): the denoiser cleans
/// and counts what it is given itself.
class SONOLOOM_DENOISEFILE_API NonFiniteSanitiser {
public:
    /// [any thread] Replaces them with 0 in place; allocates nothing.
    static void clean(float* samples, std::size_t count);
    /// [any thread] "100 non-finite input samples taken as 0"; empty for none.
    static std::string note(std::uint64_t replaced);
};

}  // namespace sonoloom::denoisefile
