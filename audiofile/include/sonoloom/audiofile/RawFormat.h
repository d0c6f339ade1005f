#pragma once

namespace sonoloom::audiofile {

/// Headerless PCM as described by --raw RATE:CH:FMT.
struct RawFormat {
    int sampleRate = 0;    ///< frames per second
    int channels = 0;      ///< samples per frame
    int sampleFormat = 0;  ///< SF_FORMAT_* subtype
};

}  // namespace sonoloom::audiofile
