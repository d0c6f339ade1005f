#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonoloom::tools::denoise {

// Counts output samples at full scale: for integer formats, those libsndfile writes as the largest
// or smallest code (it clips there); for float and lossy formats, those at or beyond +-1.0, which
// clip on playback. Nothing is allocated, so it runs on the audio path.
class ClipCounter {
public:
    // format: the output's full SF_FORMAT_* value.
    explicit ClipCounter(int format);

    void count(const float* samples, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            clipped += samples[i] >= highest || samples[i] <= lowest ? 1 : 0;
        }
    }

    std::uint64_t getClipped() const { return clipped; }

    // The summary's remark for a non-zero count: how many, and what the user can do about it.
    static std::string describe(std::uint64_t clipped, int format);

private:
    // From these on, a sample is written as the extreme code.
    float highest = 1.0f;
    float lowest = -1.0f;
    std::uint64_t clipped = 0;
};

}  // namespace sonoloom::tools::denoise
