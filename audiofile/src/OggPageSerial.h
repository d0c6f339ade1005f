#pragma once

#include <cstddef>
#include <cstdint>

namespace sonoloom::audiofile {

// libsndfile gives every Ogg stream it writes a serial number drawn from the clock, so two runs on
// the same input would differ in those four bytes of every page (and in each page's checksum).
// Setting one fixed serial afterwards makes Ogg Vorbis and Opus outputs as reproducible as the
// other formats. A file holds one logical stream, so one serial for all of it is what a fresh
// encoder would choose too.
class OggPageSerial {
public:
    static constexpr std::uint32_t kSerial = 0x536f6e6fu;  // "Sono"

    // Rewrites every page of `bytes` in place: serial number set, checksum recomputed. Returns
    // false, leaving the rest untouched, at the first place that is not a whole Ogg page.
    static bool rewrite(unsigned char* bytes, std::size_t size, std::uint32_t serial = kSerial);
    // The same for a file open for reading and writing, page by page.
    static bool rewrite(int descriptor, std::uint32_t serial = kSerial);

    // Ogg's CRC-32: polynomial 0x04c11db7, not reflected, initial value 0.
    static std::uint32_t checksum(const unsigned char* bytes, std::size_t size);
};

}  // namespace sonoloom::audiofile
