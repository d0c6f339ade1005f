/*
 * Walks Ogg pages by offset: next() reads the fixed 27-byte header, then its segment table, adds
 * up the lacing values into the page size and moves past the whole page, while read() fetches a
 * page's bytes later from the recorded offset. pread leaves the descriptor's own offset alone, and
 * the file size taken by fstat in the constructor bounds every step.
 */
#include "OggPageReader.h"

#include <sonoloom/audiofile/SystemCall.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sonoloom::audiofile {

namespace {

constexpr std::size_t kHeaderSize = 27;  // up to and including the segment count
constexpr std::size_t kHeaderTypeOffset = 5;
constexpr std::size_t kSegmentCountOffset = 26;

// Loops because pread may return fewer bytes than asked; a return of 0 (end of file) or -1 counts
// as failure, so the caller gets false and never a partly filled buffer.
bool readFully(int descriptor, unsigned char* into, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t got =
            retryOnInterrupt([&] { return ::pread(descriptor, into, size, offset); });
        if (got <= 0) {
            return false;
        }
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace

OggPageReader::OggPageReader(int pageDescriptor) : descriptor(pageDescriptor) {
    struct stat status {};
    // If fstat fails, end stays -1, so next() returns nullopt at once and isAtEnd() is false.
    if (::fstat(descriptor, &status) == 0) {
        end = status.st_size;
    }
}

std::optional<OggPageReader::Page> OggPageReader::next() {
    if (offset >= end) {
        return std::nullopt;
    }
    // The segment count is one byte, so at most 255 lacing values follow the header.
    unsigned char header[kHeaderSize + 255];
    const auto left = static_cast<std::size_t>(end - offset);
    // The capture pattern and a version byte of 0 must match; on any other bytes offset is not
    // advanced, which is why isAtEnd() then stays false.
    if (left < kHeaderSize || !readFully(descriptor, header, kHeaderSize, offset) ||
        std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) {
        return std::nullopt;
    }
    const std::size_t segments = header[kSegmentCountOffset];
    if (left < kHeaderSize + segments || !readFully(descriptor, header + kHeaderSize, segments,
                                                    offset + static_cast<off_t>(kHeaderSize))) {
        return std::nullopt;
    }
    Page page;
    page.offset = offset;
    page.size = kHeaderSize + segments;
    // Body size is the sum of the lacing values: 3 segments of 255, 255 and 10 give 27 + 3 + 520 =
    // 550 bytes.
    for (std::size_t i = 0; i < segments; ++i) {
        page.size += header[kHeaderSize + i];
    }
    // A last page cut short ends past the end of the file.
    if (left < page.size) {
        return std::nullopt;
    }
    page.headerType = header[kHeaderTypeOffset];
    offset += static_cast<off_t>(page.size);
    return page;
}

bool OggPageReader::read(const Page& page, unsigned char* into) const {
    return readFully(descriptor, into, page.size, page.offset);
}

}  // namespace sonoloom::audiofile
