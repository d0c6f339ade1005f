#include "jobs/ClipNote.h"

#include <sndfile.h>

namespace sonoloom::tools::denoise {

// Words the summary's remark on clipped output samples. Float and double outputs keep the
// out-of-range values; for other formats the remark suggests f32 only when the same container also
// accepts float samples.
std::string ClipNote::describe(std::uint64_t clipped, int format) {
    const int sampleFormat = format & SF_FORMAT_SUBMASK;
    const bool floating = sampleFormat == SF_FORMAT_FLOAT || sampleFormat == SF_FORMAT_DOUBLE;
    std::string text =
        std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " at full scale";
    if (floating) {
        // Float keeps what lies beyond, so nothing is lost yet.
        return text + " (kept beyond it in float; lower the level before playing or converting)";
    }
    // The sample rate and channel count are only there so sf_format_check has a complete SF_INFO;
    // the question is whether this container type takes SF_FORMAT_FLOAT. For a 16-bit WAV, for
    // example, WAV with float is accepted, so the f32 hint is added.
    SF_INFO asFloat{};
    asFloat.format = (format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT;
    asFloat.samplerate = 48000;
    asFloat.channels = 1;
    if (sf_format_check(&asFloat) != 0) {
        return text +
               " (clipped; lower the input's level, or keep the peaks with --sample-format f32)";
    }
    return text + " (clipped; lower the input's level)";
}

}  // namespace sonoloom::tools::denoise
