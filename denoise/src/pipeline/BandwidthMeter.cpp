/*
 * Measures how much of the input's energy lies above kEdgeHz. It runs each channel through a
 * cascade of kSections biquad high-pass sections built in the constructor, and sums raw and
 * filtered energy over all channels. addBlock accumulates these sums and isNarrowBand compares
 * their ratio with kNarrowBelowDb. At rates too low for the edge no filter is built and the answer
 * is fixed at true.
 */
#include "pipeline/BandwidthMeter.h"

#include <cmath>

namespace sonoloom::denoise {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

BandwidthMeter::BandwidthMeter(unsigned channels, double sampleRate)
    : narrowByRate(sampleRate <= 2.0 * kEdgeHz * 1.1), states(channels) {
    // The limit is 2 × 6000 × 1.1 = 13,200 Hz, so 8 kHz and 12 kHz skip the filter while 16 kHz
    // builds it.
    if (narrowByRate) {
        return;
    }
    // Butterworth poles of order 2 * kSections, as biquads by the bilinear transform.
    const double k = std::tan(kPi * kEdgeHz / sampleRate);
    for (std::size_t i = 0; i < kSections; ++i) {
        // The pole angles are (2i + 1)π/32 for i = 0..7, one conjugate pair per section, and q =
        // 1/(2 sin angle) is that section's quality factor.
        const double angle = kPi * (2.0 * static_cast<double>(i) + 1.0) / (4.0 * kSections);
        const double q = 1.0 / (2.0 * std::sin(angle));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        // The numerator norm·(1, −2, 1) gives zero gain at DC; a1 and a2 are stored with the sign
        // that addBlock subtracts.
        sections[i] = {norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm,
                       (1.0 - k / q + k * k) * norm};
    }
}

void BandwidthMeter::addBlock(unsigned channel, const float* samples, std::size_t frames) {
    if (narrowByRate) {
        return;
    }
    // Each channel keeps its own filter memory across calls, so splitting the input into blocks of
    // any size gives the same sums.
    std::array<State, kSections>& state = states[channel];
    for (std::size_t n = 0; n < frames; ++n) {
        const double input = samples[n];
        double value = input;
        for (std::size_t i = 0; i < kSections; ++i) {
            const Biquad& f = sections[i];
            State& s = state[i];
            const double out = f.b0 * value + f.b1 * s.x1 + f.b2 * s.x2 - f.a1 * s.y1 - f.a2 * s.y2;
            s.x2 = s.x1;
            s.x1 = value;
            s.y2 = s.y1;
            s.y1 = out;
            value = out;
        }
        // Energies are pooled across channels, so one wide-band channel can make the whole input
        // count as wide-band.
        totalEnergy += input * input;
        highEnergy += value * value;
    }
}

bool BandwidthMeter::isNarrowBand() const {
    if (narrowByRate) {
        return true;
    }
    // −55 dB is a ratio of about 3.16e-6, so a total of 1.0 with 2e-6 above the edge is
    // narrow-band. With no energy yet the answer is false.
    return totalEnergy > 0.0 && highEnergy < totalEnergy * std::pow(10.0, kNarrowBelowDb / 10.0);
}

}  // namespace sonoloom::denoise
