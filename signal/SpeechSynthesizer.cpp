/*
 * Synthesises speech-like audio one syllable at a time: an optional noise onset through one
 * resonator, a voiced nucleus whose glottal pulses drive three formant resonators gliding between
 * two vowels, then a pause. Every random draw comes from one SeededRandom in a fixed order, so
 * adding or reordering a draw changes every later sample.
 */
#include "SpeechSynthesizer.h"

#include "SeededRandom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace sonoloom::signal {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two-pole resonator with unity gain at its centre; retuning keeps its state, so formants glide.
class Resonator {
public:
    void tune(double frequency, double bandwidth, double sampleRate) {
        const double radius = std::exp(-kPi * bandwidth / sampleRate);
        a1 = -2.0 * radius * std::cos(2.0 * kPi * frequency / sampleRate);
        a2 = radius * radius;
        // This is the inverse of the pole pair's magnitude at the centre frequency, (1 - r)·|1 -
        // r·e^(-2jθ)|, so a sinusoid there comes out at unit gain.
        gain = (1.0 - radius) *
               std::sqrt(1.0 - 2.0 * radius * std::cos(4.0 * kPi * frequency / sampleRate) +
                         radius * radius);
    }
    double run(double x) {
        const double y = gain * x - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double a1 = 0.0;
    double a2 = 0.0;
    double gain = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

struct Vowel {
    double f1, f2, f3;
};

// Average adult formants of a few English vowels.
constexpr std::array<Vowel, 6> kVowels{{
    {730, 1090, 2440},  // a
    {270, 2290, 3010},  // i
    {300, 870, 2240},   // u
    {530, 1840, 2480},  // e
    {570, 840, 2410},   // o
    {660, 1720, 2410},  // ae
}};

// Clamped, so callers may pass t outside [0, 1]: it holds 0 before the ramp and 1 after.
double raisedCosine(double t) {
    return 0.5 - 0.5 * std::cos(kPi * std::clamp(t, 0.0, 1.0));
}

// Differentiated glottal flow: a smooth opening and an abrupt closure, as in real voicing.
double glottalFlow(double phase) {
    // The glottis is open for the first 60% of each period and closed, giving zero flow, for the
    // rest.
    constexpr double kOpen = 0.6;
    if (phase >= kOpen) {
        return 0.0;
    }
    const double s = std::sin(kPi * phase / kOpen);
    // The falling factor skews the pulse: halfway through the open phase sin² is 1 but the flow is
    // 0.75.
    return s * s * (1.0 - 0.5 * phase / kOpen);
}

}  // namespace

std::vector<float> SpeechSynthesizer::generate(double seconds, double sampleRate,
                                               std::uint32_t seed) {
    return generateFrames(static_cast<std::size_t>(seconds * sampleRate), sampleRate, seed);
}

std::vector<float> SpeechSynthesizer::generateFrames(std::size_t total, double sampleRate,
                                                     std::uint32_t seed) {
    std::vector<double> signal(total, 0.0);
    SeededRandom random(seed);

    Resonator f1, f2, f3, fricative;
    double phase = 0.0;
    double previousFlow = 0.0;
    double baseF0 = 110.0 + 60.0 * random.uniform();
    // The first syllable starts 50 ms in; when total is no longer than that, the loop never runs
    // and the result is all zeros.
    std::size_t position = static_cast<std::size_t>(0.05 * sampleRate);
    unsigned syllablesInPhrase = 0;

    while (position < total) {
        // Optional consonant onset: a fricative hiss or a plosive burst.
        const unsigned onset = random.below(3);
        if (onset > 0) {
            const double length = onset == 1 ? 0.05 + 0.05 * random.uniform() : 0.012;
            const double centre = onset == 1 ? 3500.0 + 2500.0 * random.uniform() : 1500.0;
            fricative.tune(centre, onset == 1 ? 1800.0 : 2500.0, sampleRate);
            const auto count = static_cast<std::size_t>(length * sampleRate);
            for (std::size_t i = 0; i < count && position < total; ++i, ++position) {
                const double t = static_cast<double>(i) / static_cast<double>(count);
                const double envelope = onset == 1 ? std::sin(kPi * t) : std::exp(-6.0 * t);
                signal[position] += 0.35 * envelope * fricative.run(random.bipolar());
            }
        }

        // The voiced nucleus, gliding from one vowel to another.
        const Vowel& from = kVowels[random.below(kVowels.size())];
        const Vowel& to = kVowels[random.below(kVowels.size())];
        const double length = 0.12 + 0.16 * random.uniform();
        const auto count = static_cast<std::size_t>(length * sampleRate);
        const double f0Start = baseF0 * (1.0 + 0.15 * random.bipolar());
        const double f0End = f0Start * (0.85 + 0.1 * random.uniform());
        const double loudness = 0.6 + 0.4 * random.uniform();
        for (std::size_t i = 0; i < count && position < total; ++i, ++position) {
            const double t = static_cast<double>(i) / static_cast<double>(count);
            if (i % 32 == 0) {
                const double glide = raisedCosine(t);
                f1.tune(from.f1 + (to.f1 - from.f1) * glide, 80.0, sampleRate);
                f2.tune(from.f2 + (to.f2 - from.f2) * glide, 100.0, sampleRate);
                f3.tune(from.f3 + (to.f3 - from.f3) * glide, 140.0, sampleRate);
            }
            const double vibrato =
                1.0 + 0.02 * std::sin(2.0 * kPi * 5.5 * static_cast<double>(position) / sampleRate);
            const double f0 =
                (f0Start + (f0End - f0Start) * t) * vibrato * (1.0 + 0.01 * random.bipolar());
            // f0 stays below about 202 Hz, so one subtraction keeps phase in [0, 1) at any audio
            // rate.
            phase += f0 / sampleRate;
            if (phase >= 1.0) {
                phase -= 1.0;
            }
            const double flow = glottalFlow(phase);
            // The flow's first difference is the excitation; the noise term scales with flow, so
            // it sounds only while open.
            const double source = (flow - previousFlow) * 40.0 + 0.02 * flow * random.bipolar();
            previousFlow = flow;
            // Attack over the first 15% of the nucleus, release over the last 25%: at t = 0.075
            // the attack is raisedCosine(0.5) = 0.5.
            const double envelope = raisedCosine(t / 0.15) * raisedCosine((1.0 - t) / 0.25);
            signal[position] += loudness * envelope *
                                (f1.run(source) + 0.7 * f2.run(source) + 0.4 * f3.run(source));
        }

        // Pauses: short between syllables, longer between phrases.
        ++syllablesInPhrase;
        double pause = 0.03 + 0.07 * random.uniform();
        // The bound, 4 to 7, is redrawn after every syllable; reaching it gives a longer pause and
        // a new base pitch.
        if (syllablesInPhrase >= 4 + random.below(4)) {
            pause = 0.2 + 0.15 * random.uniform();
            syllablesInPhrase = 0;
            baseF0 = 110.0 + 60.0 * random.uniform();
        }
        // Pauses add nothing, so they stay zero; position may pass total here, which ends the
        // loop.
        position += static_cast<std::size_t>(pause * sampleRate);
    }

    double peak = 0.0;
    for (double sample : signal) {
        peak = std::max(peak, std::fabs(sample));
    }
    std::vector<float> result(total, 0.0f);
    // An all-zero signal is returned as zeros instead of dividing by a zero peak.
    if (peak > 0.0) {
        for (std::size_t i = 0; i < total; ++i) {
            result[i] = static_cast<float>(0.5 * signal[i] / peak);
        }
    }
    return result;
}

}  // namespace sonoloom::signal
