#include "DescriptorWriter.h"

#include <sonoloom/audiofile/SystemCall.h>

#include <unistd.h>

#include <cerrno>

namespace sonoloom::audiofile {

// Calls write(2) on what remains, moving past each partial write.
int DescriptorWriter::writeAll(int descriptor, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = retryOnInterrupt([&] { return ::write(descriptor, bytes, size); });
        // A write of zero bytes returns EIO instead of looping forever.
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace sonoloom::audiofile
