#include "AiffPeakStamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace sonoloom::audiofile {

namespace {

// Chunk id, size and the format version come before the stamp.
constexpr std::size_t kStampOffset = 12;
// libsndfile writes PEAK before the sound data, among the first few hundred bytes.
constexpr std::size_t kHeaderBytes = 4096;

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    }
    return value;
}

// Chunk by chunk after "FORM", size, "AIFF"/"AIFC", so that a tag's text is never taken for it.
std::size_t findPeak(const std::string& header) {
    for (std::size_t at = 12; at + 8 <= header.size();) {
        if (header.compare(at, 4, "PEAK") == 0) {
            return at;
        }
        const std::uint64_t size = bigEndian32(header, at + 4);
        at += 8 + static_cast<std::size_t>(size + (size & 1));
    }
    return std::string::npos;
}

}  // namespace

bool AiffPeakStamp::clear(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    std::string header(kHeaderBytes, '\0');
    const ssize_t got = ::pread(descriptor, header.data(), header.size(), 0);
    header.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t peak = findPeak(header);
    bool cleared = false;
    if (peak != std::string::npos && peak + kStampOffset + 4 <= header.size()) {
        const std::uint8_t zeros[4] = {0, 0, 0, 0};
        cleared = ::pwrite(descriptor, zeros, sizeof(zeros),
                           static_cast<off_t>(peak + kStampOffset)) == 4;
    }
    return ::close(descriptor) == 0 && cleared;
}

}  // namespace sonoloom::audiofile
