/*
 * Finds the frame count a RIFF/WAVE file's fact chunk records: it reads up to the first 64 KiB
 * with pread and walks the chunks from offset 12, widening the 32-bit count to 64 bits.
 */
#include "WaveFactLength.h"

#include <unistd.h>

#include <string>

namespace sonoloom::audiofile {

namespace {

// The header chunks come first: this much is plenty.
constexpr std::size_t kHeaderBytes = 65536;

std::uint32_t littleEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::optional<std::uint64_t> WaveFactLength::read(int descriptor) {
    std::string bytes(kHeaderBytes, '\0');
    const ssize_t got = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    if (got < 12) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return std::nullopt;
    }
    // Only a fact chunk ahead of data counts: reaching data, or the end of what was read, gives
    // nullopt, and a fact chunk shorter than four bytes is skipped.
    for (std::size_t chunk = 12; chunk + 8 <= bytes.size();) {
        const std::uint32_t size = littleEndian(bytes, chunk + 4);
        const std::size_t body = chunk + 8;
        if (bytes.compare(chunk, 4, "fact") == 0 && size >= 4 && body + 4 <= bytes.size()) {
            return littleEndian(bytes, body);
        }
        if (bytes.compare(chunk, 4, "data") == 0) {
            return std::nullopt;
        }
        // The next chunk starts past the body and its pad byte; a size that runs past the buffer
        // ends the loop.
        chunk = body + size + (size & 1u);
    }
    return std::nullopt;
}

}  // namespace sonoloom::audiofile
