#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sndfile.h>

#include <vector>

namespace sonoloom::audiofile {

/// The speaker of each channel (a 5.1 WAV's channel mask), carried from an input to its output
/// with libsndfile's channel map commands. A plain WAV header has no place for it, so a WAV output
/// of an input that has one is written as WAVE_FORMAT_EXTENSIBLE.
class SONOLOOM_AUDIOFILE_API ChannelMapCopier {
public:
    /// Reads the map of an open input of `channels` channels; none when it has none.
    ChannelMapCopier(SNDFILE* input, int channels);

    /// The input has a map to keep.
    bool hasMap() const { return !map.empty(); }
    /// The full SF_FORMAT_* value to write: WAV becomes WAVEX when there is a map to keep.
    int formatFor(int format) const;
    /// Sets the map on an open output, before any audio is written. False when its container
    /// cannot hold it.
    bool writeTo(SNDFILE* output) const;

private:
    std::vector<int> map;  ///< SF_CHANNEL_MAP_* per channel; empty: none
};

}  // namespace sonoloom::audiofile
