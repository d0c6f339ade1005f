#pragma once

#include <cstdint>
#include <optional>

namespace sonoloom::audiofile {

// The sample count of a WAV file's "fact" chunk. Block codecs pad their last block; the fact
// chunk says where the audio really ends. For GSM 6.10 ffmpeg and sox stop there, while libsndfile
// decodes the padding too (320 frames of it in a file as ffmpeg writes it).
class WaveFactLength {
public:
    // The count in the RIFF/WAVE file open at descriptor (read with pread, the offset untouched);
    // nothing for other files and for WAV files without a fact chunk before their data.
    static std::optional<std::uint64_t> read(int descriptor);
};

}  // namespace sonoloom::audiofile
