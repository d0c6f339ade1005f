#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace sonoloom::denoise {

// Tells narrow-band input (telephone speech: about 300-3400 Hz, or a rate of 8 kHz) from the
// input's spectrum: the share of its energy above kEdgeHz, through a 16th-order Butterworth
// high-pass. Wide-band speech and noise keep a few percent there; a telephone line leaves next to
// nothing.
class BandwidthMeter {
public:
    static constexpr double kEdgeHz = 6000.0;
    // Narrow-band below this share of the energy, in dB.
    static constexpr double kNarrowBelowDb = -55.0;

    BandwidthMeter(unsigned channels, double sampleRate);

    void addBlock(unsigned channel, const float* samples, std::size_t frames);
    // Whether the input heard so far is narrow-band (at once for rates that hold nothing above
    // kEdgeHz; otherwise once there is any energy).
    bool isNarrowBand() const;

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
    };
    struct State {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    static constexpr std::size_t kSections = 8;

    const bool narrowByRate;
    std::array<Biquad, kSections> sections{};
    std::vector<std::array<State, kSections>> states;  // per channel
    double totalEnergy = 0.0;
    double highEnergy = 0.0;
};

}  // namespace sonoloom::denoise
