#include <sonoloom/denoisefile/ClipCounter.h>

#include <sndfile.h>

#include <cmath>

namespace sonoloom::denoisefile {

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

}  // namespace sonoloom::denoisefile
