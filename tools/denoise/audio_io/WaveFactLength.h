#pragma once

#include <cstdint>
#include <optional>

namespace sonoloom::tools::denoise {

// The sample count of a WAV file's "fact" chunk. Block codecs (GSM 6.10, ADPCM) pad their last
// block; the fact chunk says where the audio really ends, and ffmpeg and sox stop there, while
// libsndfile decodes the padding too (320 frames of it in a GSM 6.10 file as ffmpeg writes it).
class WaveFactLength {
public:
    // The count in the RIFF/WAVE file open at descriptor (read with pread, the offset untouched);
    // nothing for other files and for WAV files without a fact chunk before their data.
    static std::optional<std::uint64_t> read(int descriptor);
};

}  // namespace sonoloom::tools::denoise
