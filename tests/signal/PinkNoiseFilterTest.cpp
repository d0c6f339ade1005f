#include "signal/PinkNoiseFilter.h"
#include "signal/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace sonoloom::signal {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr std::size_t kSegment = 4096;

// Power of `signal` at `frequency`, averaged over Hann-windowed segments (Goertzel).
double powerAt(const std::vector<double>& signal, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * kPi * frequency / kRate);
    double total = 0.0;
    std::size_t segments = 0;
    for (std::size_t start = 0; start + kSegment <= signal.size(); start += kSegment, ++segments) {
        double s1 = 0.0;
        double s2 = 0.0;
        for (std::size_t i = 0; i < kSegment; ++i) {
            const double window =
                0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kSegment);
            const double s = window * signal[start + i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        total += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return total / static_cast<double>(segments);
}

// Averaged over bins next to each other, so that the estimate is steady.
double bandPower(const std::vector<double>& signal, double centre) {
    double sum = 0.0;
    for (int bin = -4; bin <= 4; ++bin) sum += powerAt(signal, centre + bin * kRate / kSegment);
    return sum;
}

// Pink noise loses 3 dB per octave: 12 dB over the four octaves from 200 Hz to 3.2 kHz, where
// white noise stays flat.
TEST(PinkNoiseFilter, FallsThreeDecibelsPerOctave) {
    SeededRandom random(48000480);
    PinkNoiseFilter pink;
    std::vector<double> white(kSegment * 200);
    std::vector<double> filtered(white.size());
    for (std::size_t i = 0; i < white.size(); ++i) {
        white[i] = random.bipolar();
        filtered[i] = pink.filter(white[i]);
    }
    const auto dropDb = [](const std::vector<double>& signal) {
        return 10.0 * std::log10(bandPower(signal, 200.0) / bandPower(signal, 3200.0));
    };
    EXPECT_NEAR(dropDb(filtered), 12.0, 1.5);
    EXPECT_NEAR(dropDb(white), 0.0, 1.5);
}

}  // namespace
}  // namespace sonoloom::signal
