#pragma once

namespace sonoloom::audiofile {

// Whether an Ogg file ends as a whole stream does: its pages run exactly to the end of the file and
// the last one carries the end-of-stream flag. libsndfile's log says some complete short Vorbis
// files (under about a second) "ended unexpectedly without an End-Of-Stream flag"; the file's own
// pages settle it.
class OggEndOfStream {
public:
    // Reads the page headers with pread, so the descriptor's offset stays where it is. False for
    // anything that is not a sequence of whole Ogg pages ending with that flag.
    static bool isComplete(int descriptor);
};

}  // namespace sonoloom::audiofile
