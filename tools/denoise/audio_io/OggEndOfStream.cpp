#include "audio_io/OggEndOfStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace sonoloom::tools::denoise {

namespace {

constexpr std::size_t kHeaderBytes = 27;  // up to and including the segment count
constexpr unsigned char kEndOfStream = 0x04;

bool readAt(int descriptor, unsigned char* into, std::size_t size, off_t offset) {
    return ::pread(descriptor, into, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

bool OggEndOfStream::isComplete(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return false;
    }
    unsigned char header[kHeaderBytes + 255];
    off_t offset = 0;
    bool lastHasFlag = false;
    while (offset < status.st_size) {
        if (!readAt(descriptor, header, kHeaderBytes, offset) ||
            std::memcmp(header, "OggS", 4) != 0) {
            return false;
        }
        const std::size_t segments = header[26];
        if (!readAt(descriptor, header + kHeaderBytes, segments,
                    offset + static_cast<off_t>(kHeaderBytes))) {
            return false;
        }
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            body += header[kHeaderBytes + i];
        }
        lastHasFlag = (header[5] & kEndOfStream) != 0;
        offset += static_cast<off_t>(kHeaderBytes + segments + body);
    }
    // A last page cut short ends past the end of the file.
    return offset == status.st_size && lastHasFlag;
}

}  // namespace sonoloom::tools::denoise
