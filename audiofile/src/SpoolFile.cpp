/*
 * Copies standard input into an unnamed temporary file so it can be read back with seeks: the
 * constructor makes the file, write and copyRestOf fill it, and rewindForReading returns the
 * descriptor at offset 0, which the destructor still closes.
 */
#include "SpoolFile.h"

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/PipeReader.h>

#include "DescriptorWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sonoloom::audiofile {

namespace {

[[noreturn]] void throwSpoolError(const std::string& what) {
    // Relies on errno still holding the failed call's error, which is why write() sets it from the
    // returned code before calling.
    throw FileError(ExitCode::Failure, "standard input: cannot " + what + " a temporary copy in " +
                                           SpoolFile::directory() + ": " + std::strerror(errno));
}

}  // namespace

std::string SpoolFile::directory() {
    const char* temporary = std::getenv("TMPDIR");
    return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

SpoolFile::SpoolFile() {
    const std::string where = directory();
    descriptor = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // File systems without O_TMPFILE: a named file, unlinked at once.
        std::string pattern = where + "/.sonoloom-denoise-spool-XXXXXX";
        descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor < 0) {
            throwSpoolError("make");
        }
        ::unlink(pattern.c_str());
    }
}

SpoolFile::~SpoolFile() {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

void SpoolFile::write(const void* data, std::size_t size) {
    if (const int error = DescriptorWriter::writeAll(descriptor, data, size); error != 0) {
        errno = error;
        throwSpoolError("write");
    }
}

bool SpoolFile::copyRestOf(PipeReader& reader) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const std::size_t got = reader.readSome(buffer.data(), buffer.size());
        // readSome returns 0 at the end of the stream, when a byte limit is used up, or once
        // interrupted; only the interrupt makes the copy incomplete, and read errors throw
        // instead.
        if (got == 0) {
            return !reader.wasInterrupted();
        }
        write(buffer.data(), got);
    }
}

int SpoolFile::rewindForReading() {
    // lseek returns the new offset, so any result but 0 is a failure reported with errno.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        throwSpoolError("read");
    }
    return descriptor;
}

}  // namespace sonoloom::audiofile
