/*
 * Gives every Ogg page one serial number and recomputes its checksum, either in a memory buffer or
 * in a file whose pages are read and written back at their own offsets. Both paths measure a page
 * the same way (27-byte header, segment table, lacing values added up into the body size) and hand
 * each whole page to rewritePage. Page sizes never change, so offsets found before a rewrite stay
 * valid after it. The CRC lookup table is built once, on the first call to checksum().
 */
#include "OggPageSerial.h"

#include <sonoloom/audiofile/SystemCall.h>

#include "OggPageReader.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace sonoloom::audiofile {

namespace {

constexpr std::size_t kHeaderSize = 27;
constexpr std::size_t kSerialOffset = 14;
constexpr std::size_t kChecksumOffset = 22;
constexpr std::size_t kSegmentCountOffset = 26;

// MSB-first table: each byte value is shifted into the top byte and put through eight shift steps,
// each XORing in the polynomial when the top bit falls out.
std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04c11db7u : value << 1;
        }
        table[i] = value;
    }
    return table;
}

// Ogg header fields are little-endian: byte i gets bits 8i to 8i+7, so 0x01020304 is written as 04
// 03 02 01.
void putLittleEndian(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

bool isPageStart(const unsigned char* header) {
    return std::memcmp(header, "OggS", 4) == 0 && header[4] == 0;
}

// Sets serial and checksum of one whole page.
void rewritePage(unsigned char* page, std::size_t size, std::uint32_t serial) {
    putLittleEndian(page + kSerialOffset, serial);
    // The checksum is defined over the page with its own field zero; without this step the old
    // checksum would be folded into the new one.
    putLittleEndian(page + kChecksumOffset, 0);
    putLittleEndian(page + kChecksumOffset, OggPageSerial::checksum(page, size));
}

bool writeFully(int descriptor, const unsigned char* from, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t put =
            retryOnInterrupt([&] { return ::pwrite(descriptor, from, size, offset); });
        if (put <= 0) {
            return false;
        }
        from += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

}  // namespace

std::uint32_t OggPageSerial::checksum(const unsigned char* bytes, std::size_t size) {
    // Function-local static, so the table is built on first use and its initialisation is
    // thread-safe.
    static const std::array<std::uint32_t, 256> table = makeTable();
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is XORed into the register's top byte and looked up; there is no final XOR, so
        // an empty input gives 0.
        value = (value << 8) ^ table[((value >> 24) ^ bytes[i]) & 0xff];
    }
    return value;
}

bool OggPageSerial::rewrite(unsigned char* bytes, std::size_t size, std::uint32_t serial) {
    std::size_t offset = 0;
    while (offset < size) {
        // A truncated header, segment table or body ends the walk with false; pages before this
        // offset have already been rewritten in place.
        if (size - offset < kHeaderSize || !isPageStart(bytes + offset)) {
            return false;
        }
        const std::size_t segments = bytes[offset + kSegmentCountOffset];
        if (size - offset < kHeaderSize + segments) {
            return false;
        }
        std::size_t pageSize = kHeaderSize + segments;
        for (std::size_t i = 0; i < segments; ++i) {
            pageSize += bytes[offset + kHeaderSize + i];
        }
        if (size - offset < pageSize) {
            return false;
        }
        rewritePage(bytes + offset, pageSize, serial);
        offset += pageSize;
    }
    return true;
}

// Each page goes into a buffer resized to fit it, is rewritten, and is put back at its own offset
// with pwrite, one page at a time, so memory use stays at the largest page.
bool OggPageSerial::rewrite(int descriptor, std::uint32_t serial) {
    OggPageReader pages(descriptor);
    std::vector<unsigned char> page;
    while (const std::optional<OggPageReader::Page> found = pages.next()) {
        page.resize(found->size);
        if (!pages.read(*found, page.data())) {
            return false;
        }
        rewritePage(page.data(), page.size(), serial);
        if (!writeFully(descriptor, page.data(), page.size(), found->offset)) {
            return false;
        }
    }
    // A tail that is not a whole page stops next() early and isAtEnd() reports false, while the
    // pages before it are already written.
    return pages.isAtEnd();
}

}  // namespace sonoloom::audiofile
