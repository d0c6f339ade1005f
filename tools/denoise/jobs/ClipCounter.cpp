#include "jobs/ClipCounter.h"

#include <sndfile.h>

#include <cmath>

namespace sonoloom::tools::denoise {

namespace {

int integerBits(int sampleFormat) {
    switch (sampleFormat) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:  // encoded from 16-bit samples
        case SF_FORMAT_ALAW:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        default:
            // 32-bit integers round to the extreme code only at 1.0 itself, as float does.
            return 0;
    }
}

}  // namespace

ClipCounter::ClipCounter(int format) {
    const int bits = integerBits(format & SF_FORMAT_SUBMASK);
    if (bits > 0) {
        // libsndfile scales by 2^(bits-1), clips from the largest code up and rounds down, so
        // anything below the smallest code plus one lands on it.
        const float scale = static_cast<float>(1L << (bits - 1));
        highest = (scale - 1.0f) / scale;
        lowest = std::nextafter(-highest, -2.0f);
    }
}

std::string ClipCounter::describe(std::uint64_t clipped, int format) {
    const int sampleFormat = format & SF_FORMAT_SUBMASK;
    const bool floating = sampleFormat == SF_FORMAT_FLOAT || sampleFormat == SF_FORMAT_DOUBLE;
    std::string text =
        std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " at full scale";
    if (floating) {
        // Float keeps what lies beyond, so nothing is lost yet.
        return text + " (kept beyond it in float; lower the level before playing or converting)";
    }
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
