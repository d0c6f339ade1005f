#include "TestSignal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sonoloom::bench {

namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift64*: fast and, unlike <random>'s distributions, identical on every standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double uniform() {  // [0, 1)
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
    }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    double noise() { return 2.0 * uniform() - 1.0; }

private:
    std::uint64_t state;
};

// Two-pole resonator: one formant of the vocal tract.
class Resonator {
public:
    void tune(double frequency, double bandwidth) {
        const double r = std::exp(-kPi * bandwidth / kSampleRate);
        a1 = 2.0 * r * std::cos(2.0 * kPi * frequency / kSampleRate);
        a2 = -r * r;
        gain = 1.0 - r;
    }
    double step(double x) {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double a1 = 0, a2 = 0, gain = 0, y1 = 0, y2 = 0;
};

struct Vowel {
    double f1, f2, f3;
};
constexpr std::array<Vowel, 6> kVowels{{
    {730, 1090, 2440},  // a
    {530, 1840, 2480},  // e
    {270, 2290, 3010},  // i
    {570, 840, 2410},   // o
    {300, 870, 2240},   // u
    {660, 1720, 2410},  // ae
}};

// Formants are re-tuned every this many samples: smooth enough, and cheap for minutes of audio.
constexpr std::size_t kTuneInterval = 32;

std::vector<double> makeSpeech(std::size_t frames, Random& random) {
    std::vector<double> speech(frames, 0.0);
    std::array<Resonator, 3> formants;
    Resonator fricative;
    Vowel previous = kVowels[0];
    double glottalLowpass = 0.0;
    double phase = 0.0;
    std::size_t position = static_cast<std::size_t>(random.between(0.05, 0.3) * kSampleRate);
    int syllablesLeftInPhrase = 0;

    while (position < frames) {
        if (syllablesLeftInPhrase == 0) {
            syllablesLeftInPhrase = 3 + static_cast<int>(random.uniform() * 8);
            position += static_cast<std::size_t>(random.between(0.3, 0.9) * kSampleRate);
        }
        --syllablesLeftInPhrase;

        // Optional unvoiced onset: high-passed noise around 4-6 kHz.
        if (random.uniform() < 0.4) {
            fricative.tune(random.between(4000, 6500), 1500);
            const auto length = static_cast<std::size_t>(random.between(0.03, 0.08) * kSampleRate);
            double last = 0.0;
            for (std::size_t i = 0; i < length && position < frames; ++i, ++position) {
                const double white = random.noise();
                const double envelope =
                    std::sin(kPi * static_cast<double>(i) / static_cast<double>(length));
                speech[position] += 0.6 * envelope * fricative.step(white - last);
                last = white;
            }
        }

        const Vowel target = kVowels[static_cast<std::size_t>(random.uniform() * kVowels.size())];
        const auto length = static_cast<std::size_t>(random.between(0.12, 0.32) * kSampleRate);
        const double pitchStart = random.between(105, 190);
        const double pitchEnd = pitchStart * random.between(0.75, 1.1);
        const double loudness = random.between(0.5, 1.0);
        const std::size_t glide = std::min<std::size_t>(length / 3, kSampleRate / 25);
        for (std::size_t i = 0; i < length && position < frames; ++i, ++position) {
            const auto at = static_cast<double>(i);
            const double t = at / static_cast<double>(length);
            if (i % kTuneInterval == 0) {
                const double k = glide == 0 ? 1.0 : std::min(1.0, at / static_cast<double>(glide));
                formants[0].tune(previous.f1 + k * (target.f1 - previous.f1), 90);
                formants[1].tune(previous.f2 + k * (target.f2 - previous.f2), 110);
                formants[2].tune(previous.f3 + k * (target.f3 - previous.f3), 170);
            }
            // Pulse train with a little jitter, tilted down like a real glottal source.
            const double pitch = (pitchStart + t * (pitchEnd - pitchStart)) *
                                 (1.0 + 0.01 * std::sin(2 * kPi * 5.5 * at / kSampleRate));
            phase += pitch / kSampleRate;
            double pulse = 0.0;
            if (phase >= 1.0) {
                phase -= 1.0;
                pulse = 1.0 + 0.05 * random.noise();
            }
            glottalLowpass = 0.9 * glottalLowpass + pulse + 0.02 * random.noise();
            double voiced = glottalLowpass;
            for (Resonator& formant : formants) voiced = formant.step(voiced);
            // Linear attack over the first 15 %, release over the last 25 % of the syllable.
            const double envelope = loudness * std::min({1.0, t / 0.15, (1.0 - t) / 0.25});
            speech[position] += envelope * voiced;
        }
        previous = target;
        position += static_cast<std::size_t>(random.between(0.03, 0.15) * kSampleRate);
    }
    return speech;
}

// Pink-ish noise (Paul Kellet's economy filter) plus 50 Hz hum with two harmonics.
std::vector<double> makeBackground(std::size_t frames, Random& random) {
    std::vector<double> noise(frames);
    double b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double white = random.noise();
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        const double pink = b0 + b1 + b2 + white * 0.1848;
        const double t = static_cast<double>(i) / kSampleRate;
        const double hum = std::sin(2 * kPi * 50 * t) + 0.5 * std::sin(2 * kPi * 150 * t) +
                           0.25 * std::sin(2 * kPi * 250 * t);
        noise[i] = pink + 0.3 * hum;
    }
    return noise;
}

double rms(const std::vector<double>& x) {
    double sum = 0.0;
    for (double v : x) sum += v * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace

std::vector<std::int16_t> makeNoisySpeech(std::size_t frames, const NoisySpeechOptions& options) {
    Random random(options.seed);
    std::vector<double> mix = makeSpeech(frames, random);
    // Speech at -24 dBFS RMS over the whole clip (pauses included), noise 10 dB below that.
    const double speechRms = rms(mix);
    const double speechGain = speechRms > 0.0 ? 0.063 / speechRms : 0.0;
    for (double& v : mix) v *= speechGain;
    if (options.withNoise) {
        const std::vector<double> noise = makeBackground(frames, random);
        const double noiseRms = rms(noise);
        const double noiseGain = noiseRms > 0.0 ? 0.063 / 3.16 / noiseRms : 0.0;
        for (std::size_t i = 0; i < frames; ++i) mix[i] += noiseGain * noise[i];
    }
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double scaled = std::nearbyint(mix[i] * 32768.0);
        samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
    }
    return samples;
}

std::vector<float> toWholeNumberFloats(const std::vector<std::int16_t>& samples) {
    return std::vector<float>(samples.begin(), samples.end());
}

std::vector<float> toNormalisedFloats(const std::vector<std::int16_t>& samples) {
    std::vector<float> floats(samples.size());
    std::transform(samples.begin(), samples.end(), floats.begin(),
                   [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
    return floats;
}

}  // namespace sonoloom::bench
