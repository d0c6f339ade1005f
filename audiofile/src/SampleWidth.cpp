/*
 * Maps a libsndfile format's subtype bits, masked with SF_FORMAT_SUBMASK so the container bits are
 * ignored, to a fixed byte width: WAV with PCM_24 gives 3, and any subtype not listed gives
 * nothing.
 */
#include "SampleWidth.h"

#include <sndfile.h>

namespace sonoloom::audiofile {

std::optional<std::size_t> SampleWidth::bytesOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return std::nullopt;
    }
}

}  // namespace sonoloom::audiofile
