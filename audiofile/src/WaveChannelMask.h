#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sonoloom::audiofile {

// The speaker mask of a WAVE_FORMAT_EXTENSIBLE header (RIFF or RF64), kept as it is: libsndfile
// reads it into a channel map and writes back a mask of its own, which for a mask that does not
// name one speaker a channel (0x3 for six channels) is another layout altogether.
class WaveChannelMask {
public:
    // The mask of the file open at descriptor (read with pread, the offset untouched); nothing
    // for other containers and plain WAV headers.
    static std::optional<std::uint32_t> read(int descriptor);
    // Writes mask into the extensible header of the WAV file at path. False when it has none.
    static bool stamp(const std::string& path, std::uint32_t mask);
    // The bytes of a header's "fmt " chunk, whose mask is at kMaskOffset of the chunk's body.
    static constexpr std::size_t kMaskOffset = 20;
};

}  // namespace sonoloom::audiofile
