#pragma once

#include <array>
#include <cstddef>

namespace sonoloom::denoise {

// How far the loud 10 ms blocks of a recording stand above its quiet ones: the 90th percentile of
// the block levels less the 10th, in dB, from a histogram of 0.5 dB bins. Speech with pauses in a
// steady background reads about its SNR plus 7 to 9 dB, whatever the voice activity makes of it,
// which on narrow-band speech is little.
class LevelSpread {
public:
    // keep: how much of the histogram each block leaves (1: the whole recording; below 1, a
    // running window for a stream).
    explicit LevelSpread(double keep) : keep(keep) {}

    void addBlock(double meanPower);
    // Nothing heard yet: 0.
    double getSpreadDb() const;

private:
    static constexpr double kLowestDb = -140.0;
    static constexpr double kBinDb = 0.5;
    static constexpr std::size_t kBins = 300;

    double percentileDb(double fraction) const;

    const double keep;
    std::array<double, kBins> counts{};
    double total = 0.0;
};

}  // namespace sonoloom::denoise
