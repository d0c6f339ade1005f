#pragma once

#include <sonoloom/audiofile/Export.h>

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

/// Reads a descriptor that cannot seek (a pipe, a terminal, a socket) as its data arrives, and
/// offers it to libsndfile as forward-only virtual I/O. Waiting is done in poll() together with a
/// wake descriptor (the interrupt signals' self-pipe): once that becomes readable the stream ends
/// as if its writer had closed it, so an idle producer never delays a Ctrl-C.
class SONOLOOM_AUDIOFILE_API PipeReader {
public:
    /// wakeDescriptor: -1 for none. Neither descriptor is closed here.
    PipeReader(int descriptor, int wakeDescriptor);

    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    /// Waits for at least one byte and returns what is there, up to size: 0 at the end of the
    /// stream (or of the limit) and once interrupted. Throws FileError (InputUnreadable).
    std::size_t readSome(void* destination, std::size_t size);
    /// Waits until size bytes have come or the stream ends; returns how many came.
    std::size_t readFully(void* destination, std::size_t size);

    /// The stream ends after this many more bytes (a data chunk of announced length).
    void setRemaining(std::uint64_t bytes) { remaining = bytes; }
    /// Reads through the virtual I/O end on a multiple of this many bytes from here on, unless the
    /// stream ends: libsndfile drops the samples of a partial frame at the end of a short read.
    void alignReadsTo(std::size_t frameBytes);

    /// The wake descriptor ended the stream before its writer did.
    bool wasInterrupted() const { return interrupted; }
    /// Why a read through the virtual I/O ended early; empty when it did not fail.
    const std::string& getFailure() const { return failure; }
    /// Bytes read so far.
    std::uint64_t getPosition() const { return position; }

    /// Callbacks whose user data is a PipeReader. Seeking works only to where the stream is.
    static SF_VIRTUAL_IO* getVirtualIo();

private:
    static sf_count_t getLength(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* destination, sf_count_t count, void* self);
    static sf_count_t write(const void* source, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    /// Blocks until the descriptor is readable; false when interrupted instead.
    bool waitForData();
    std::size_t readAligned(void* destination, std::size_t size);

    int descriptor;
    int wakeDescriptor;
    std::optional<std::uint64_t> remaining;
    std::uint64_t position = 0;
    std::uint64_t alignmentStart = 0;
    std::size_t frameBytes = 1;
    std::string failure;
    bool interrupted = false;
    bool ended = false;
};

}  // namespace sonoloom::audiofile
