#pragma once

#include <sonoloom/denoisefile/Export.h>

#include <cstddef>
#include <cstdint>

namespace sonoloom::denoisefile {

/// Counts output samples at full scale: for integer formats, those libsndfile writes as the largest
/// or smallest code (it clips there); for float and lossy formats, those at or beyond +-1.0, which
/// clip on playback. Nothing is allocated, so it runs on the audio path.
class SONOLOOM_DENOISEFILE_API ClipCounter {
public:
    /// [any thread] format: the output's full SF_FORMAT_* value.
    explicit ClipCounter(int format);

    /// [the counter's thread]
    void count(const float* samples, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            clipped += samples[i] >= highest || samples[i] <= lowest ? 1 : 0;
        }
    }

    /// [the counter's thread]
    std::uint64_t getClipped() const { return clipped; }

private:
    /// From these on, a sample is written as the extreme code.
    float highest = 1.0f;
    float lowest = -1.0f;
    std::uint64_t clipped = 0;
};

}  // namespace sonoloom::denoisefile
