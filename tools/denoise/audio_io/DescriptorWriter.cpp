/*
 * Writes a whole buffer to a descriptor, retrying after partial writes and EINTR. It returns 0 on
 * success, errno on failure, or EIO when write accepts zero bytes.
 */
#include "audio_io/DescriptorWriter.h"

#include <unistd.h>

#include <cerrno>

namespace sonoloom::tools::denoise {

int DescriptorWriter::writeAll(int descriptor, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace sonoloom::tools::denoise
