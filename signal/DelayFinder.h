#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace sonoloom::signal {

// Finds how far `output` lags `input`, in samples, by cross-correlation: a coarse search over
// energy envelopes across the whole range, then the exact waveform correlation around its peak.
// Made for speech-like, pre-emphasised probes; it refuses to guess when the match is weak or a
// second lag (a periodic echo) correlates almost as well.
class DelayFinder {
public:
    // Smallest normalised correlation accepted at the best lag.
    static constexpr double kMinCorrelation = 0.2;
    // How far the best lag must stand above any lag outside its main lobe.
    static constexpr double kMinLeadOverRunnerUp = 1.3;

    // The lag in [0, maxDelay], or nothing when either signal is silent or no lag clearly wins.
    static std::optional<std::size_t> find(const std::vector<float>& input,
                                           const std::vector<float>& output, std::size_t maxDelay);
};

}  // namespace sonoloom::signal
