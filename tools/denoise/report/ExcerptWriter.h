#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace sonoloom::tools::denoise {

// Cuts a stretch out of an audio file into a 16-bit WAV file that every browser plays, with a few
// milliseconds of fade at either end so that the cut does not click.
class ExcerptWriter {
public:
    // raw: the layout of a headerless source, or null. Throws std::runtime_error.
    static void copy(const std::string& source, const SF_INFO* raw, std::uint64_t firstFrame,
                     std::uint64_t frames, const std::string& target);
};

}  // namespace sonoloom::tools::denoise
