#pragma once

namespace sonoloom::signal {

// Turns white noise into pink-ish noise (-3 dB per octave within the audio band): Paul Kellet's
// economy filter, three one-pole sections plus a direct path.
class PinkNoiseFilter {
public:
    double filter(double white) {
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        return b0 + b1 + b2 + white * 0.1848;
    }

private:
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

}  // namespace sonoloom::signal
