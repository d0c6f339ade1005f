#pragma once

namespace sonoloom::audiofile {

// Headerless PCM as described by --raw RATE:CH:FMT.
struct RawFormat {
    int sampleRate = 0;
    int channels = 0;
    int sampleFormat = 0;  // SF_FORMAT_* subtype
};

}  // namespace sonoloom::audiofile
