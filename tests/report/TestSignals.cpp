/*
 * Builds deterministic test signals: a sine plus seeded uniform noise.
 */
#include "TestSignals.h"

#include <cmath>
#include <random>

namespace sonoloom::tools::denoise::test {

std::vector<float> toneInNoise(double hz, double amplitude, double noiseAmplitude,
                               std::size_t frames, double sampleRate, std::uint32_t seed) {
    // The mt19937 is seeded, so the same seed gives the same noise on every run.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-noiseAmplitude, noiseAmplitude);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Time is i / sampleRate, so the phase starts at zero.
        samples[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * t) + noise(random));
    }
    return samples;
}

}  // namespace sonoloom::tools::denoise::test
