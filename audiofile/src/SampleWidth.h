#pragma once

#include <cstddef>
#include <optional>

namespace sonoloom::audiofile {

// How many bytes one sample of a libsndfile format takes: the one rule for every place that sizes
// or aligns by it (stream reads, the estimate of an output's size).
class SampleWidth {
public:
    // The width of `format`'s subtype when each sample is stored in a fixed width: 1 for 8-bit
    // PCM, µ-law and A-law; 2, 3 or 4 for PCM; 4 and 8 for floats. Nothing for the codecs (GSM,
    // ADPCM, FLAC, Vorbis, Opus, MPEG), whose samples have no width of their own: the caller
    // says what stands for one there.
    static std::optional<std::size_t> bytesOf(int format);
};

}  // namespace sonoloom::audiofile
