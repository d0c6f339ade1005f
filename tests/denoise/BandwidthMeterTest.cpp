// Narrow-band input told from its spectrum: telephone speech holds next to nothing above 6 kHz.
#include "pipeline/BandwidthMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sonoloom::tools::denoise::test {
namespace {

using sonoloom::denoise::BandwidthMeter;

struct BandCase {
    const char* name;
    double rate;
    double highestHz;    // tones every 100 Hz from 300 Hz up to this
    double quietHighDb;  // plus one tone at 6 kHz this far below the rest (0: none)
    bool narrow;
};

class BandwidthMeterTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandwidthMeterTest, TellsNarrowBandFromWideBand) {
    const BandCase& param = GetParam();
    BandwidthMeter meter(1, param.rate);
    const std::size_t block = static_cast<std::size_t>(param.rate) / 100;
    std::vector<float> samples(block);
    const double pi = 3.14159265358979323846;
    for (std::size_t b = 0; b < 200; ++b) {
        for (std::size_t i = 0; i < block; ++i) {
            const double t = static_cast<double>(b * block + i) / param.rate;
            double value = 0.0;
            for (double f = 300.0; f <= param.highestHz; f += 100.0) {
                value += 0.01 * std::sin(2.0 * pi * f * t + f);
            }
            if (param.quietHighDb != 0.0 && param.rate > 12000) {
                value +=
                    0.1 * std::pow(10.0, param.quietHighDb / 20.0) * std::sin(2.0 * pi * 6000 * t);
            }
            samples[i] = static_cast<float>(value);
        }
        meter.addBlock(0, samples.data(), block);
    }
    EXPECT_EQ(meter.isNarrowBand(), param.narrow);
}

INSTANTIATE_TEST_SUITE_P(
    Spectra, BandwidthMeterTest,
    ::testing::Values(BandCase{"TelephoneBandAt48k", 48000, 3400, 0.0, true},
                      BandCase{"TelephoneBandAt16k", 16000, 3400, 0.0, true},
                      BandCase{"EightKilohertzRate", 8000, 3400, 0.0, true},
                      BandCase{"WideBandAt48k", 48000, 9000, 0.0, false},
                      BandCase{"WideBandAt22k", 22050, 9000, 0.0, false},
                      // Fricatives or hiss 30 dB down are wide-band still; 70 dB down, leakage.
                      BandCase{"QuietHighBand", 44100, 3400, -30.0, false},
                      BandCase{"LeakageOnly", 44100, 3400, -70.0, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace sonoloom::tools::denoise::test
