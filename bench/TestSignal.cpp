/*
 * Builds a repeatable noisy-speech signal: synthesized speech is scaled to a fixed RMS, optionally
 * mixed with a background of pink noise and hum set 10 dB lower, then rounded and clamped to
 * 16-bit samples, while two helpers turn such samples into floats.
 */
#include "TestSignal.h"

#include "signal/PinkNoiseFilter.h"
#include "signal/SeededRandom.h"
#include "signal/SpeechSynthesizer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sonoloom::bench {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Pink noise plus 50 Hz hum with two harmonics.
std::vector<double> makeBackground(std::size_t frames, std::uint32_t seed) {
    signal::SeededRandom random(seed);
    signal::PinkNoiseFilter pink;
    std::vector<double> noise(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // Harmonics at halving amplitudes 1, 0.5 and 0.25; the sum is weighted 0.3 against the
        // pink noise.
        const double hum = std::sin(2 * kPi * 50 * t) + 0.5 * std::sin(2 * kPi * 150 * t) +
                           0.25 * std::sin(2 * kPi * 250 * t);
        noise[i] = pink.filter(random.bipolar()) + 0.3 * hum;
    }
    return noise;
}

double rms(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    // An empty clip has RMS 0, which sets the gains below to 0 instead of dividing by zero.
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace

std::vector<std::int16_t> makeNoisySpeech(std::size_t frames, const NoisySpeechOptions& options) {
    const std::vector<float> speech =
        signal::SpeechSynthesizer::generateFrames(frames, kSampleRate, options.seed);
    std::vector<double> mix(speech.begin(), speech.end());
    // Speech at -24 dBFS RMS over the whole clip (pauses included), noise 10 dB below that.
    const double speechRms = rms(mix);
    const double speechGain = speechRms > 0.0 ? 0.063 / speechRms : 0.0;
    for (double& v : mix) v *= speechGain;
    if (options.withNoise) {
        // A seed one above the speech's, so the background changes with the seed too.
        const std::vector<double> noise = makeBackground(frames, options.seed + 1);
        const double noiseRms = rms(noise);
        // 3.16 is about 10^(10/20), the amplitude ratio of 10 dB.
        const double noiseGain = noiseRms > 0.0 ? 0.063 / 3.16 / noiseRms : 0.0;
        for (std::size_t i = 0; i < frames; ++i) mix[i] += noiseGain * noise[i];
    }
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double scaled = std::nearbyint(mix[i] * 32768.0);
        // Clamping keeps a value of exactly +1.0, which scales to 32768, inside the int16 range.
        samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }
    return samples;
}

std::vector<float> toWholeNumberFloats(const std::vector<std::int16_t>& samples) {
    return std::vector<float>(samples.begin(), samples.end());
}

// Dividing by 32768 maps -32768 to -1 and 32767 to just under 1.
std::vector<float> toNormalisedFloats(const std::vector<std::int16_t>& samples) {
    std::vector<float> floats(samples.size());
    std::transform(samples.begin(), samples.end(), floats.begin(),
                   [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
    return floats;
}

}  // namespace sonoloom::bench
