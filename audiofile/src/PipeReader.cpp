#include <sonoloom/audiofile/PipeReader.h>

#include <sonoloom/audiofile/FileError.h>
#include <sonoloom/audiofile/SystemCall.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace sonoloom::audiofile {

PipeReader::PipeReader(int readDescriptor, int wake)
    : descriptor(readDescriptor), wakeDescriptor(wake) {}

void PipeReader::alignReadsTo(std::size_t bytes) {
    frameBytes = std::max<std::size_t>(1, bytes);
    alignmentStart = position;
}

bool PipeReader::waitForData() {
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
    const nfds_t count = wakeDescriptor >= 0 ? 2 : 1;
    for (;;) {
        // A signal's byte on the wake descriptor is seen when poll() runs again.
        if (retryOnInterrupt([&] { return ::poll(watched, count, -1); }) < 0) {
            throw FileError(
                ExitCode::InputUnreadable,
                std::string("standard input: cannot wait for data: ") + std::strerror(errno));
        }
        if (count == 2 && watched[1].revents != 0) {
            interrupted = true;
            return false;
        }
        if (watched[0].revents != 0) {
            return true;
        }
    }
}

std::size_t PipeReader::readSome(void* destination, std::size_t size) {
    if (remaining) {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, *remaining));
    }
    if (size == 0 || ended || interrupted) {
        return 0;
    }
    for (;;) {
        if (!waitForData()) {
            return 0;
        }
        const ssize_t got = ::read(descriptor, destination, size);
        // Not retryOnInterrupt: a read a signal interrupts goes back to poll(), which sees the
        // wake descriptor; read() again could block past Ctrl-C. EAGAIN waits there too.
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got < 0) {
            throw FileError(ExitCode::InputUnreadable,
                            std::string("standard input: cannot read: ") + std::strerror(errno));
        }
        if (got == 0) {
            ended = true;
            return 0;
        }
        position += static_cast<std::uint64_t>(got);
        if (remaining) {
            *remaining -= static_cast<std::uint64_t>(got);
        }
        return static_cast<std::size_t>(got);
    }
}

std::size_t PipeReader::readFully(void* destination, std::size_t size) {
    char* bytes = static_cast<char*>(destination);
    std::size_t total = 0;
    while (total < size) {
        const std::size_t got = readSome(bytes + total, size - total);
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

std::size_t PipeReader::readAligned(void* destination, std::size_t size) {
    char* bytes = static_cast<char*>(destination);
    std::size_t total = readSome(bytes, size);
    // A short read must end on a frame boundary; a full one may not (the next continues it).
    while (total > 0 && total < size && (position - alignmentStart) % frameBytes != 0) {
        const std::size_t got = readSome(bytes + total, size - total);
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

SF_VIRTUAL_IO* PipeReader::getVirtualIo() {
    static SF_VIRTUAL_IO callbacks{&PipeReader::getLength, &PipeReader::seek, &PipeReader::read,
                                   &PipeReader::write, &PipeReader::tell};
    return &callbacks;
}

sf_count_t PipeReader::getLength(void* self) {
    const auto& reader = *static_cast<PipeReader*>(self);
    // Unknown: as long as a file can be, so that libsndfile never stops reading early.
    if (!reader.remaining) {
        return std::numeric_limits<sf_count_t>::max() / 2;
    }
    return static_cast<sf_count_t>(reader.position + *reader.remaining);
}

sf_count_t PipeReader::seek(sf_count_t offset, int whence, void* self) {
    const auto& reader = *static_cast<PipeReader*>(self);
    const auto here = static_cast<sf_count_t>(reader.position);
    const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? here + offset : -1;
    return target == here ? here : -1;
}

sf_count_t PipeReader::read(void* destination, sf_count_t count, void* self) {
    auto& reader = *static_cast<PipeReader*>(self);
    // libsndfile's callbacks are C: a failure cannot be thrown through them, so it ends the stream
    // here and the reader reports it.
    try {
        return static_cast<sf_count_t>(reader.readAligned(
            destination, static_cast<std::size_t>(std::max<sf_count_t>(0, count))));
    } catch (const FileError& error) {
        reader.failure = error.what();
        reader.ended = true;
        return 0;
    }
}

sf_count_t PipeReader::write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t PipeReader::tell(void* self) {
    return static_cast<sf_count_t>(static_cast<PipeReader*>(self)->position);
}

}  // namespace sonoloom::audiofile
