#pragma once

#include <cstdint>
#include <vector>

namespace sonoloom::tools::denoise::test {

// librnnoise driven directly, as the node drives it, without host, plug-in or files: 16-bit
// samples in 480-sample frames, each denoised in place, truncated toward zero back to 16 bits.
// The input is padded with silence to whole frames plus `extraFrames` frames of silence, so the
// delayed tail comes out too.
struct ReferenceOutput {
    std::vector<std::int16_t> samples;
    std::vector<float> vad;  // per frame
};

ReferenceOutput runReference(const std::vector<std::int16_t>& input, std::size_t extraFrames);

}  // namespace sonoloom::tools::denoise::test
