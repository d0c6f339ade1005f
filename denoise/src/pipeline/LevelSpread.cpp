/*
 * Keeps a histogram of block levels in dB and, when keep is below 1, decays every bin before each
 * new block. The spread is read from its 10th and 90th percentiles, interpolated linearly within a
 * bin.
 */
#include "pipeline/LevelSpread.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::denoise {

void LevelSpread::addBlock(double meanPower) {
    if (keep < 1.0) {
        for (double& count : counts) {
            count *= keep;
        }
        // Decaying total together with the bins keeps percentile fractions consistent with the
        // counts.
        total *= keep;
    }
    // The 1e-30 floor keeps log10 finite for silent blocks.
    const double levelDb = 10.0 * std::log10(std::max(meanPower, 1e-30));
    // For example, -60 dB maps to (-60 + 140) / 0.5 = 160. Levels at or above +10 dB land in bin
    // 299.
    const double bin = std::clamp((levelDb - kLowestDb) / kBinDb, 0.0, kBins - 1.0);
    counts[static_cast<std::size_t>(bin)] += 1.0;
    total += 1.0;
}

double LevelSpread::percentileDb(double fraction) const {
    const double wanted = fraction * total;
    double seen = 0.0;
    for (std::size_t i = 0; i < kBins; ++i) {
        if (counts[i] > 0.0 && seen + counts[i] >= wanted) {
            const double within = (wanted - seen) / counts[i];
            return kLowestDb + (static_cast<double>(i) + within) * kBinDb;
        }
        seen += counts[i];
    }
    // Reached only when fraction * total exceeds everything counted.
    return kLowestDb + kBins * kBinDb;
}

double LevelSpread::getSpreadDb() const {
    if (total <= 0.0) {
        return 0.0;
    }
    return percentileDb(0.9) - percentileDb(0.1);
}

}  // namespace sonoloom::denoise
