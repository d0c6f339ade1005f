#pragma once

#include <cstddef>
#include <string>

namespace sonoloom::audiofile {

class PipeReader;

// A copy of a stream on disk, for containers that libsndfile must seek in (FLAC, Ogg, AIFF...)
// when they come through a pipe. The file has no name from the start (O_TMPFILE, or removed the
// moment it is created), in $TMPDIR or /tmp: nothing is left behind however the tool ends.
class SpoolFile {
public:
    // Throws FileError (Failure) when no temporary file can be made.
    SpoolFile();
    ~SpoolFile();

    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Throws FileError (Failure).
    void write(const void* data, std::size_t size);
    // Copies the rest of the stream; false when it was interrupted before its end.
    bool copyRestOf(PipeReader& reader);
    // Rewinds the file for reading; the descriptor stays owned here.
    int rewindForReading();

    static std::string directory();

private:
    int descriptor = -1;
};

}  // namespace sonoloom::audiofile
