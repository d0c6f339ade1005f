/*
 * Carries libsndfile's channel map from an input handle to an output handle. The map is kept only
 * when libsndfile returns it. formatFor turns a plain WAV output into WAVEX, keeping subtype and
 * byte order, and writeTo sets the map before any audio.
 */
#include <sonoloom/audiofile/ChannelMapCopier.h>

namespace sonoloom::audiofile {

ChannelMapCopier::ChannelMapCopier(SNDFILE* input, int channels) {
    std::vector<int> read(static_cast<std::size_t>(channels), SF_CHANNEL_MAP_INVALID);
    const int bytes = static_cast<int>(read.size() * sizeof(int));
    if (sf_command(input, SFC_GET_CHANNEL_MAP_INFO, read.data(), bytes) == SF_TRUE) {
        map = read;
    }
}

int ChannelMapCopier::formatFor(int format) const {
    if (hasMap() && (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        return SF_FORMAT_WAVEX | (format & (SF_FORMAT_SUBMASK | SF_FORMAT_ENDMASK));
    }
    return format;
}

bool ChannelMapCopier::writeTo(SNDFILE* output) const {
    if (!hasMap()) {
        return true;
    }
    // sf_command takes a non-const pointer, so a copy is passed.
    std::vector<int> copy = map;
    return sf_command(output, SFC_SET_CHANNEL_MAP_INFO, copy.data(),
                      static_cast<int>(copy.size() * sizeof(int))) == SF_TRUE;
}

}  // namespace sonoloom::audiofile
