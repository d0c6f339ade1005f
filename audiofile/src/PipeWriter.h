#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>

namespace sonoloom::audiofile {

// Writes to a descriptor that cannot seek back (a pipe, a terminal, a socket) as the audio is
// produced, directly or as libsndfile's forward-only virtual I/O. A reader that has gone away is
// told apart from other failures: the tool then ends quietly, as a pipeline stage does.
class PipeWriter {
public:
    // The descriptor is not closed here.
    explicit PipeWriter(int descriptor);

    PipeWriter(const PipeWriter&) = delete;
    PipeWriter& operator=(const PipeWriter&) = delete;

    // Throws FileError: BrokenPipe (no message) when the reader closed its end, else Failure.
    void write(const void* data, std::size_t size);
    // Throws the failure of the last write through the virtual I/O, if there was one.
    void throwIfFailed() const;

    // Callbacks whose user data is a PipeWriter. Seeking works only to where the stream is.
    static SF_VIRTUAL_IO* getVirtualIo();

private:
    // 0 when all was written, else the errno.
    int writeAll(const void* data, std::size_t size);
    static sf_count_t getLength(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* destination, sf_count_t count, void* self);
    static sf_count_t writeCallback(const void* source, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    int descriptor;
    sf_count_t position = 0;
    int failure = 0;  // errno of a failed write through the virtual I/O
};

}  // namespace sonoloom::audiofile
