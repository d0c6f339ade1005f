#include "DelayFinder.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::signal {

namespace {

// Envelope resolution of the coarse search, and how far around its result the exact search looks.
constexpr std::size_t kHop = 48;
constexpr std::size_t kFineRadius = 3 * kHop;
// Half width of the main lobe, which the runner-up must lie outside.
constexpr std::size_t kLobe = 24;

double dot(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag) {
    const std::size_t count = b.size() > lag ? std::min(a.size(), b.size() - lag) : 0;
    // Four running sums: with one, every addition waits for the previous one. The tool's latency
    // probe runs at every start, so this is start-up time of every run.
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            partial[k] += static_cast<double>(a[i + k]) * b[i + k + lag];
        }
    }
    for (; i < count; ++i) {
        partial[0] += static_cast<double>(a[i]) * b[i + lag];
    }
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

std::vector<double> envelope(const std::vector<float>& signal) {
    std::vector<double> result(signal.size() / kHop, 0.0);
    for (std::size_t i = 0; i < result.size() * kHop; ++i) {
        result[i / kHop] += static_cast<double>(signal[i]) * signal[i];
    }
    double mean = 0.0;
    for (double value : result) {
        mean += value;
    }
    mean /= static_cast<double>(std::max<std::size_t>(result.size(), 1));
    for (double& value : result) {
        value -= mean;
    }
    return result;
}

}  // namespace

std::optional<std::size_t> DelayFinder::find(const std::vector<float>& input,
                                             const std::vector<float>& output,
                                             std::size_t maxDelay) {
    const double inputEnergy = dot(input, input, 0);
    const double outputEnergy = dot(output, output, 0);
    if (inputEnergy <= 0.0 || outputEnergy <= 0.0) {
        return std::nullopt;
    }

    // Coarse: correlate energy envelopes, which is cheap over the whole range.
    const std::vector<double> inputEnvelope = envelope(input);
    const std::vector<double> outputEnvelope = envelope(output);
    std::size_t coarse = 0;
    double coarseBest = -1e300;
    for (std::size_t lag = 0; lag * kHop <= maxDelay && lag < outputEnvelope.size(); ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < inputEnvelope.size() && i + lag < outputEnvelope.size(); ++i) {
            sum += inputEnvelope[i] * outputEnvelope[i + lag];
        }
        if (sum > coarseBest) {
            coarseBest = sum;
            coarse = lag * kHop;
        }
    }

    // Exact: the waveform correlation around it.
    const std::size_t first = coarse > kFineRadius ? coarse - kFineRadius : 0;
    const std::size_t last = std::min(coarse + kFineRadius, maxDelay);
    std::vector<double> correlation(last - first + 1, 0.0);
    std::size_t best = first;
    for (std::size_t lag = first; lag <= last; ++lag) {
        correlation[lag - first] = dot(input, output, lag) / std::sqrt(inputEnergy * outputEnergy);
        if (correlation[lag - first] > correlation[best - first]) {
            best = lag;
        }
    }
    // Runner-up outside the main lobe: a periodic echo of similar height would make the answer a
    // guess.
    double runnerUp = 0.0;
    for (std::size_t lag = first; lag <= last; ++lag) {
        if (lag + kLobe < best || lag > best + kLobe) {
            runnerUp = std::max(runnerUp, correlation[lag - first]);
        }
    }
    const double peak = correlation[best - first];
    if (peak < kMinCorrelation || peak < kMinLeadOverRunnerUp * runnerUp) {
        return std::nullopt;
    }
    return best;
}

}  // namespace sonoloom::signal
