/*
 * Stores bytes in a memory vector until kMemoryBytes are used, then opens an unnamed temporary
 * file. The rest goes through a 1 MiB pending buffer that is written out each time it fills.
 * startReading flushes that buffer and rewinds the file. read then serves bytes from memory first
 * and the file after, refilling the same pending buffer in 1 MiB reads. Calls must go write, then
 * startReading, then read, because pending is the write buffer before startReading and the
 * read-ahead buffer after it.
 */
#include "pipeline/RecordingSpool.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sonoloom::denoise {

namespace {

constexpr std::size_t kFileChunkBytes = std::size_t{1} << 20;

std::string temporaryDirectory() {
    const char* directory = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

}  // namespace

RecordingSpool::~RecordingSpool() {
    // The file has no name, so closing it releases its space.
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

void RecordingSpool::fail(const char* what) const {
    // Reads errno when it throws, so it must be called right after the failing system call.
    throw DenoiseError(ErrorCode::TemporaryFile, std::string("the recording heard whole: cannot ") +
                                                     what + " its temporary file in " +
                                                     temporaryDirectory() + ": " +
                                                     std::strerror(errno));
}

void RecordingSpool::openFile() {
    const std::string where = temporaryDirectory();
    // With O_TMPFILE, open takes a directory and creates a nameless file in it; 0600 limits access
    // to the owning user.
    descriptor = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // File systems without O_TMPFILE: a named file, removed at once.
        std::string pattern = where + "/.sonoloom-denoise-spool-XXXXXX";
        // mkostemp fills in the XXXXXX in place, which is why pattern is a mutable string; unlink
        // then uses the filled-in name.
        descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor < 0) {
            fail("make");
        }
        ::unlink(pattern.c_str());
    }
    pending.reserve(kFileChunkBytes);
}

void RecordingSpool::flushPending() {
    std::size_t done = 0;
    while (done < pending.size()) {
        const ssize_t written = ::write(descriptor, pending.data() + done, pending.size() - done);
        // A write interrupted by a signal is simply retried.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that makes no progress throws as well, so the loop cannot spin.
        if (written <= 0) {
            fail("write");
        }
        done += static_cast<std::size_t>(written);
    }
    pending.clear();
}

void RecordingSpool::write(const void* data, std::size_t bytes) {
    const char* from = static_cast<const char*>(data);
    if (descriptor < 0) {
        // For example, with 15 MiB already held, a 2 MiB write keeps 1 MiB here and sends the
        // other 1 MiB to the file.
        const std::size_t kept = std::min(bytes, kMemoryBytes - memory.size());
        memory.insert(memory.end(), from, from + kept);
        from += kept;
        bytes -= kept;
        if (bytes == 0) {
            return;
        }
        // Once the file is open, later writes bypass memory entirely.
        openFile();
    }
    while (bytes > 0) {
        const std::size_t room = kFileChunkBytes - pending.size();
        const std::size_t taken = std::min(room, bytes);
        pending.insert(pending.end(), from, from + taken);
        from += taken;
        bytes -= taken;
        // Only full chunks are written here; the tail stays pending until startReading flushes it.
        if (pending.size() == kFileChunkBytes) {
            flushPending();
        }
    }
}

void RecordingSpool::startReading() {
    memoryRead = 0;
    if (descriptor < 0) {
        return;
    }
    flushPending();
    // After the flush pending is empty, so with pendingRead at 0 the first read from the file
    // refills it.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        fail("read");
    }
    pendingRead = 0;
}

void RecordingSpool::read(void* data, std::size_t bytes) {
    char* to = static_cast<char*>(data);
    // Memory is drained before the file, matching the order in which bytes were written.
    const std::size_t fromMemory = std::min(bytes, memory.size() - memoryRead);
    std::copy_n(memory.data() + memoryRead, fromMemory, to);
    memoryRead += fromMemory;
    to += fromMemory;
    bytes -= fromMemory;
    while (bytes > 0) {
        if (pendingRead == pending.size()) {
            pending.resize(kFileChunkBytes);
            ssize_t got = -1;
            do {
                // Without a file, any byte asked for past the memory counts as end of data.
                got = descriptor < 0 ? 0 : ::read(descriptor, pending.data(), pending.size());
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                // End of data is given ENODATA so that the error message carries a reason.
                errno = got == 0 ? ENODATA : errno;
                fail("read");
            }
            // Shrinks pending to what was actually read, so pendingRead never passes real data.
            pending.resize(static_cast<std::size_t>(got));
            pendingRead = 0;
        }
        const std::size_t taken = std::min(bytes, pending.size() - pendingRead);
        std::copy_n(pending.data() + pendingRead, taken, to);
        pendingRead += taken;
        to += taken;
        bytes -= taken;
    }
}

}  // namespace sonoloom::denoise
