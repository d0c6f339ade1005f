/*
 * Reads and rewrites the speaker mask of an extensible WAV or RF64 header in place, without going
 * through libsndfile. maskOffset reads up to the first 64 KiB, walks the chunks to "fmt " and
 * returns the mask's absolute file offset. read and stamp then pread or pwrite four little-endian
 * bytes at that offset. Only positioned I/O is used, so the file offset of the descriptor read is
 * given stays where it was.
 */
#include "WaveChannelMask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace sonoloom::audiofile {

namespace {

constexpr std::uint16_t kWaveExtensible = 0xFFFE;
// Headers put "fmt " first or after a few small chunks: this much is plenty.
constexpr std::size_t kHeaderBytes = 65536;

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The file offset of the mask in an extensible "fmt " chunk, or 0.
off_t maskOffset(int descriptor) {
    std::string bytes(kHeaderBytes, '\0');
    const ssize_t got = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    // Fewer than 12 bytes cannot hold the RIFF or RF64 id, the size and the WAVE id.
    if (got < 12) {
        return 0;
    }
    bytes.resize(static_cast<std::size_t>(got));
    const bool riff = bytes.compare(0, 4, "RIFF") == 0 || bytes.compare(0, 4, "RF64") == 0;
    if (!riff || bytes.compare(8, 4, "WAVE") != 0) {
        return 0;
    }
    // The walk stops at the first fmt or data chunk. Offset 0 is free to mean none, since a mask
    // always lies at least 40 bytes in (chunk 12, body 20, plus 20).
    for (std::size_t chunk = 12; chunk + 8 <= bytes.size();) {
        const std::uint32_t size = littleEndian(bytes, chunk + 4, 4);
        const std::size_t body = chunk + 8;
        if (bytes.compare(chunk, 4, "fmt ") == 0) {
            // body + 24 keeps the tag and all four mask bytes inside what was read.
            const bool extensible = size >= 40 && body + 24 <= bytes.size() &&
                                    littleEndian(bytes, body, 2) == kWaveExtensible;
            return extensible ? static_cast<off_t>(body + WaveChannelMask::kMaskOffset) : 0;
        }
        if (bytes.compare(chunk, 4, "data") == 0) {
            return 0;
        }
        // Odd sizes carry a pad byte: a chunk at 12 with size 5 is followed by one at 12 + 8 + 5 +
        // 1 = 26.
        chunk = body + size + (size & 1u);
    }
    return 0;
}

}  // namespace

std::optional<std::uint32_t> WaveChannelMask::read(int descriptor) {
    const off_t at = maskOffset(descriptor);
    unsigned char mask[4];
    if (at == 0 || ::pread(descriptor, mask, sizeof mask, at) != sizeof mask) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(mask[0]) | static_cast<std::uint32_t>(mask[1]) << 8 |
           static_cast<std::uint32_t>(mask[2]) << 16 | static_cast<std::uint32_t>(mask[3]) << 24;
}

bool WaveChannelMask::stamp(const std::string& path, std::uint32_t mask) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    const off_t at = maskOffset(descriptor);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(mask), static_cast<unsigned char>(mask >> 8),
        static_cast<unsigned char>(mask >> 16), static_cast<unsigned char>(mask >> 24)};
    // A header without an extensible fmt chunk is left untouched; a failed close also makes the
    // result false.
    const bool written = at != 0 && ::pwrite(descriptor, bytes, sizeof bytes, at) == sizeof bytes;
    return ::close(descriptor) == 0 && written;
}

}  // namespace sonoloom::audiofile
