/*
 * Builds the tests' noisy voice: synthesized speech at 0.7 gain plus seeded white noise and a 50
 * Hz hum, scaled by 32768, clamped and rounded to 16 bits. The constructor renders kBlocks blocks
 * once through shorts and divides them back by 32768, so the floats hold exactly the 16-bit
 * values. fill then only copies, which is why it is const.
 */
#include "SpeechBlocks.h"

#include "signal/SeededRandom.h"
#include "signal/SpeechSynthesizer.h"

#include <NoiseFilterNode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonoloom::test {

namespace {

constexpr std::size_t kFrames = extensions::rnnoise::NoiseFilterNode::kBlockFrames;
constexpr double kRate = extensions::rnnoise::NoiseFilterNode::kSampleRate;

}  // namespace

std::vector<std::int16_t> SpeechBlocks::shorts(std::size_t blocks, std::uint32_t seed,
                                               std::size_t loudBegin, std::size_t loudEnd) {
    constexpr double kPi = 3.14159265358979323846;
    const std::vector<float> speech =
        signal::SpeechSynthesizer::generateFrames(blocks * kFrames, kRate, seed);
    // The noise is seeded from seed too, so one seed fixes the speech and the noise together.
    signal::SeededRandom noise(seed + 1);
    std::vector<std::int16_t> samples(speech.size());
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double background = 0.04 * noise.bipolar() + 0.01 * std::sin(2.0 * kPi * 50.0 * t);
        const std::size_t block = n / kFrames;
        // Example: a speech sample of 0.35 with no background gives 0.7 * 0.35 * 32768 ≈ 8028; in
        // a loud block the gain of 6 gives ≈ 48169, clamped to 32767.
        const double gain = block >= loudBegin && block < loudEnd ? 6.0 : 1.0;
        const double value =
            std::clamp(gain * (0.7 * speech[n] + background) * 32768.0, -32768.0, 32767.0);
        samples[n] = static_cast<std::int16_t>(std::lround(value));
    }
    return samples;
}

SpeechBlocks::SpeechBlocks(std::uint32_t seed) {
    const std::vector<std::int16_t> whole = shorts(kBlocks, seed);
    samples.resize(whole.size());
    std::transform(whole.begin(), whole.end(), samples.begin(),
                   [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
}

void SpeechBlocks::fill(float* out, std::uint64_t index) const {
    // Example: index 205 reads block 5; out must hold kFrames floats.
    const std::size_t block = static_cast<std::size_t>(index % kBlocks);
    std::memcpy(out, samples.data() + block * kFrames, kFrames * sizeof(float));
}

}  // namespace sonoloom::test
