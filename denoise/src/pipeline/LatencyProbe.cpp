/*
 * Builds a seeded, speech-like probe, pre-emphasised and rounded to 16-bit steps. It runs the
 * probe block by block through a fresh single-channel NodeChain and takes the node's delay from
 * DelayFinder's match of output against input. The length and seed are constants, so makeProbe
 * yields the same signal for every measurement.
 */
#include "pipeline/LatencyProbe.h"

#include <sonoloom/denoise/DenoiseError.h>
#include "signal/DelayFinder.h"
#include "signal/SpeechSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace sonoloom::denoise {

namespace {

constexpr double kProbeSeconds = 0.8;
// Fixed so that every call to makeProbe produces the same probe.
constexpr std::uint32_t kProbeSeed = 20240517;

}  // namespace

std::vector<float> LatencyProbe::makeProbe() {
    std::vector<float> speech =
        signal::SpeechSynthesizer::generate(kProbeSeconds, NodeChain::kSampleRate, kProbeSeed);
    // Second difference, renormalised and put on the 16-bit grid that the node quantises to.
    std::vector<float> probe(speech.size(), 0.0f);
    // Starts at 2 so both earlier samples exist; the first two probe samples stay zero.
    for (std::size_t i = 2; i < speech.size(); ++i) {
        probe[i] = speech[i] - 2.0f * speech[i - 1] + speech[i - 2];
    }
    float peak = 0.0f;
    for (float sample : probe) {
        peak = std::max(peak, std::fabs(sample));
    }
    for (float& sample : probe) {
        // Scales the loudest sample to half of full scale, then rounds to a multiple of 1/32768:
        // with peak 0.02, a sample of 0.02 becomes 16384 / 32768 = 0.5.
        sample = std::round(sample / peak * 0.5f * 32768.0f) / 32768.0f;
    }
    return probe;
}

std::size_t LatencyProbe::measure(const NodeChain::NodeMaker& makeNode, bool enabled) {
    NodeChain chain(makeNode, 1, enabled, nullptr);
    std::vector<float> input = makeProbe();
    // Appends at least kMaxDelay frames of silence so that output delayed by up to kMaxDelay still
    // lies within the buffer, then rounds up to whole blocks. For a probe of 38400 samples this is
    // (38400 + 9600) / 480 + 1 = 101 blocks.
    const std::size_t blocks = (input.size() + kMaxDelay) / NodeChain::kBlockFrames + 1;
    input.resize(blocks * NodeChain::kBlockFrames, 0.0f);
    std::vector<float> output(input.size(), 0.0f);
    for (std::size_t offset = 0; offset < input.size(); offset += NodeChain::kBlockFrames) {
        // Each call takes exactly kBlockFrames samples at offset, which the resize above keeps in
        // bounds.
        chain.processBlock({input.data() + offset}, {output.data() + offset});
    }
    const std::optional<std::size_t> delay = signal::DelayFinder::find(input, output, kMaxDelay);
    if (!delay) {
        throw DenoiseError(ErrorCode::PluginFault,
                           "cannot measure the noise filter's latency: its output does not follow "
                           "its input");
    }
    return *delay;
}

}  // namespace sonoloom::denoise
