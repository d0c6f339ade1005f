/*
 * Measures the delay that a noise node adds. measure pushes a synthetic speech probe through a
 * one-channel NodeChain block by block. findDelay then finds the probe in the output, first by
 * correlating coarse energy envelopes over the whole range and then by exact waveform correlation
 * near that guess. A weak or ambiguous peak gives no answer, and measure throws.
 */
#include "pipeline/LatencyProbe.h"

#include "SpeechSynthesizer.h"
#include "app/ToolError.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::tools::denoise {

namespace {

constexpr double kProbeSeconds = 0.8;
constexpr std::uint32_t kProbeSeed = 20240517;
// Envelope resolution of the coarse search, and how far around its result the exact search looks.
constexpr std::size_t kHop = 48;
constexpr std::size_t kFineRadius = 3 * kHop;
constexpr double kMinCorrelation = 0.2;

// Sums a[i] * b[i + lag] over the overlap only: with sizes 10 and 10 and lag 3 it adds 7 terms,
// and a lag at or past b's end adds none. With lag 0 and a equal to b it is the signal's energy.
double dot(const std::vector<float>& a, const std::vector<float>& b, std::size_t lag) {
    double sum = 0.0;
    const std::size_t count = b.size() > lag ? std::min(a.size(), b.size() - lag) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(a[i]) * b[i + lag];
    }
    return sum;
}

// Energy of each 48-sample hop, with a trailing partial hop dropped (1000 samples give 20 hops),
// minus the mean. This keeps a constant level from favouring the lags with the most overlap.
std::vector<double> envelope(const std::vector<float>& signal) {
    std::vector<double> result(signal.size() / kHop, 0.0);
    for (std::size_t i = 0; i < result.size() * kHop; ++i) {
        result[i / kHop] += static_cast<double>(signal[i]) * signal[i];
    }
    double mean = 0.0;
    for (double value : result) {
        mean += value;
    }
    // The max with 1 keeps a signal shorter than one hop from dividing by zero.
    mean /= static_cast<double>(std::max<std::size_t>(result.size(), 1));
    for (double& value : result) {
        value -= mean;
    }
    return result;
}

}  // namespace

std::vector<float> LatencyProbe::makeProbe() {
    std::vector<float> speech =
        SpeechSynthesizer::generate(kProbeSeconds, NodeChain::kSampleRate, kProbeSeed);
    // Second difference, renormalised and put on the 16-bit grid that the node quantises to.
    std::vector<float> probe(speech.size(), 0.0f);
    // Starts at 2 because the difference needs two earlier samples; the first two probe samples
    // stay zero.
    for (std::size_t i = 2; i < speech.size(); ++i) {
        probe[i] = speech[i] - 2.0f * speech[i - 1] + speech[i - 2];
    }
    float peak = 0.0f;
    for (float sample : probe) {
        peak = std::max(peak, std::fabs(sample));
    }
    for (float& sample : probe) {
        // Scales the peak to half of full scale and rounds to multiples of 1/32768: a sample equal
        // to the peak becomes 16384 / 32768 = 0.5.
        sample = std::round(sample / peak * 0.5f * 32768.0f) / 32768.0f;
    }
    return probe;
}

std::optional<std::size_t> LatencyProbe::findDelay(const std::vector<float>& input,
                                                   const std::vector<float>& output,
                                                   std::size_t maxDelay) {
    const double inputEnergy = dot(input, input, 0);
    const double outputEnergy = dot(output, output, 0);
    // A silent input or output leaves nothing to normalise the correlation by.
    if (inputEnergy <= 0.0 || outputEnergy <= 0.0) {
        return std::nullopt;
    }

    // Coarse: correlate energy envelopes, which is cheap over the whole range.
    const std::vector<double> inputEnvelope = envelope(input);
    const std::vector<double> outputEnvelope = envelope(output);
    std::size_t coarse = 0;
    // Starts far below any real sum, so the first lag always sets the coarse guess.
    double coarseBest = -1e300;
    // Envelope lags step one hop at a time, so the coarse guess in samples is a multiple of 48:
    // envelope lag 3 means 144 samples.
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
        // Divided by both full energies, the value does not depend on gain and never exceeds 1 in
        // magnitude.
        correlation[lag - first] = dot(input, output, lag) / std::sqrt(inputEnergy * outputEnergy);
        // A strict comparison keeps the earliest lag when two are equal.
        if (correlation[lag - first] > correlation[best - first]) {
            best = lag;
        }
    }
    // Runner-up outside the main lobe: a periodic echo of similar height would make the answer a
    // guess.
    double runnerUp = 0.0;
    for (std::size_t lag = first; lag <= last; ++lag) {
        // Lags within 24 samples of the best belong to its main lobe and cannot be the runner-up.
        if (lag + 24 < best || lag > best + 24) {
            runnerUp = std::max(runnerUp, correlation[lag - first]);
        }
    }
    const double peak = correlation[best - first];
    // Both tests must pass: a peak of 0.5 against a runner-up of 0.4 needs at least 0.52, so it is
    // rejected.
    if (peak < kMinCorrelation || peak < 1.3 * runnerUp) {
        return std::nullopt;
    }
    return best;
}

std::size_t LatencyProbe::measure(const NodeChain::NodeMaker& makeNode, bool enabled) {
    NodeChain chain(makeNode, 1, enabled, nullptr);
    std::vector<float> input = makeProbe();
    // Pads the probe by the largest delay allowed, so that a fully delayed probe still fits in the
    // output, then rounds up to whole blocks. The added one gives an extra block even when the
    // length is already a multiple.
    const std::size_t blocks = (input.size() + kMaxDelay) / NodeChain::kBlockFrames + 1;
    input.resize(blocks * NodeChain::kBlockFrames, 0.0f);
    std::vector<float> output(input.size(), 0.0f);
    for (std::size_t offset = 0; offset < input.size(); offset += NodeChain::kBlockFrames) {
        // Each call processes one block of the single channel, in place within the padded buffers.
        chain.processBlock({input.data() + offset}, {output.data() + offset});
    }
    const std::optional<std::size_t> delay = findDelay(input, output, kMaxDelay);
    if (!delay) {
        throw ToolError(ExitCode::Failure,
                        "cannot measure the noise filter's latency: its output does not follow "
                        "its input");
    }
    return *delay;
}

}  // namespace sonoloom::tools::denoise
