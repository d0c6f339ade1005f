#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonoloom::tools::denoise {

// NaN and infinite samples in the tool's own copies of the input (the pictures): the denoiser
// cleans and counts what it is given itself.
class NonFiniteSanitiser {
public:
    // Replaces them with 0 in place; allocates nothing.
    static void clean(float* samples, std::size_t count);
    // "100 non-finite input samples taken as 0"; empty for none.
    static std::string note(std::uint64_t replaced);
};

}  // namespace sonoloom::tools::denoise
