/*
 * Zeroes NaN and infinite samples in place, and words a count of such replacements as a note,
 * empty when the count is zero.
 */
#include <sonoloom/denoisefile/NonFiniteSanitiser.h>

#include <cmath>

namespace sonoloom::denoisefile {

void NonFiniteSanitiser::clean(float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
        }
    }
}

std::string NonFiniteSanitiser::note(std::uint64_t replaced) {
    if (replaced == 0) {
        return "";
    }
    // With 1 the note reads "1 non-finite input sample taken as 0"; with 3, "3 non-finite input
    // samples taken as 0".
    return std::to_string(replaced) + " non-finite input sample" + (replaced == 1 ? "" : "s") +
           " taken as 0";
}

}  // namespace sonoloom::denoisefile
