// Block processing with arbitrary float samples, NaN, infinities and huge values included, with
// the filter switched on and off between blocks. An enabled node's output stays finite and within
// [-1, 1]; a disabled node copies exactly; and afterwards, on ordinary speech, the node recovers:
// its output is finite, in range and close to that of a node that never saw the bad input.

#include "FuzzSupport.h"
#include "NoiseFilterNode.h"
#include "support/BlockSignal.h"

#include <sonoloom/Logger.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace sonoloom;
using sonoloom::extensions::rnnoise::NoiseFilterNode;

namespace {

constexpr std::uint32_t kFrames = hardening::kFrames;
// Ordinary input after the fuzzed blocks, and the part of it over which recovery is judged.
constexpr std::uint64_t kRecoveryBlocks = 30;
constexpr std::uint64_t kJudgedBlocks = 10;
constexpr std::uint32_t kRecoverySeed = 11;

std::vector<float> freshRecoveryOutput;

float pickSample(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return data.ConsumeBool() ? std::numeric_limits<float>::infinity()
                                      : -std::numeric_limits<float>::infinity();
        case 2:
            return data.ConsumeBool() ? std::numeric_limits<float>::max()
                                      : std::numeric_limits<float>::lowest();
        case 3:
            return data.ConsumeBool() ? 1.0f : -1.0f;
        case 4:
            return data.ConsumeFloatingPointInRange<float>(-1.0f, 1.0f);
        default: {
            // Any bit pattern: denormals, signalling NaNs, everything.
            const std::uint32_t bits = data.ConsumeIntegral<std::uint32_t>();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
    }
}

void acceptFormat(NoiseFilterNode& node) {
    FUZZ_CHECK(hardening::acceptMonoBlockFormat(node));
}

// Runs the ordinary recovery signal through an enabled node and returns its output.
std::vector<float> runRecovery(NoiseFilterNode& node) {
    node.setIsEnabled(true);
    hardening::HostBlock io;
    std::vector<float> result;
    result.reserve(kRecoveryBlocks * kFrames);
    for (std::uint64_t block = 0; block < kRecoveryBlocks; ++block) {
        hardening::fillVoiceLikeBlock(io.in.samples.data(), block, kRecoverySeed);
        FUZZ_CHECK(node.process(io.inputs, io.outputs));
        FUZZ_CHECK(hardening::finiteAndInRange(io.out.samples.data(), kFrames));
        result.insert(result.end(), io.out.samples.begin(), io.out.samples.end());
    }
    return result;
}

double energy(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::setSink([](Logger::Level, const std::string&) {});
    NoiseFilterNode fresh;
    acceptFormat(fresh);
    freshRecoveryOutput = runRecovery(fresh);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    NoiseFilterNode node;
    acceptFormat(node);

    hardening::HostBlock io;
    for (int block = 0; block < 8 && data.remaining_bytes() > 0; ++block) {
        const bool enabled = data.ConsumeIntegralInRange<int>(0, 3) != 0;
        node.setIsEnabled(enabled);
        // A constant run or sample by sample, so both long stretches and mixtures occur.
        if (data.ConsumeBool()) {
            const float value = pickSample(data);
            for (float& sample : io.in.samples) sample = value;
        } else {
            for (float& sample : io.in.samples) sample = pickSample(data);
        }
        FUZZ_CHECK(node.process(io.inputs, io.outputs));
        if (enabled) {
            FUZZ_CHECK(hardening::finiteAndInRange(io.out.samples.data(), kFrames));
            const float vad = node.getVadProbability();
            FUZZ_CHECK(vad >= 0.0f && vad <= 1.0f);
        } else {
            FUZZ_CHECK(std::memcmp(io.in.samples.data(), io.out.samples.data(),
                                   sizeof(float) * kFrames) == 0);
        }
    }

    // Recovery: by the end of 0.3 s of speech, the node's output carries the
    // same energy as a fresh node's (RNNoise's recurrent state forgets, but not bit for bit).
    const std::vector<float> recovered = runRecovery(node);
    const std::size_t judgedFrom = (kRecoveryBlocks - kJudgedBlocks) * kFrames;
    const std::size_t judged = kJudgedBlocks * kFrames;
    const double mine = energy(recovered.data() + judgedFrom, judged);
    const double fresh = energy(freshRecoveryOutput.data() + judgedFrom, judged);
    if (!(mine > 0.5 * fresh && mine < 2.0 * fresh)) {
        std::fprintf(stderr, "recovery energy ratio %.6f\n", mine / fresh);
    }
    FUZZ_CHECK(mine > 0.5 * fresh && mine < 2.0 * fresh);
    return 0;
}
