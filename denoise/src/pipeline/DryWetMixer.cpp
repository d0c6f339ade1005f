#include "pipeline/DryWetMixer.h"

#include "pipeline/SignalLevel.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::denoise {

namespace {

// The smallest share s >= floorGain that keeps |wet + s (dry - wet)|^2 at floorGain^2 |dry|^2 or
// above. At s = 1 the mix is the input itself, so a solution in [floorGain, 1] always exists.
double shareFor(double floorGain, const float* dry, const float* wet, std::size_t frames) {
    double dryEnergy = 0.0;
    double a = 0.0;  // |dry - wet|^2
    double b = 0.0;  // wet . (dry - wet)
    double c = 0.0;  // |wet|^2
    for (std::size_t i = 0; i < frames; ++i) {
        const double d = dry[i];
        const double w = wet[i];
        dryEnergy += d * d;
        a += (d - w) * (d - w);
        b += w * (d - w);
        c += w * w;
    }
    const double target = floorGain * floorGain * dryEnergy;
    const double atFloor = c + 2.0 * b * floorGain + a * floorGain * floorGain;
    if (atFloor >= target || a <= 0.0) {
        return floorGain;
    }
    // The energy is a convex quadratic in s, below target at floorGain and not below it at 1:
    // the crossing is its larger root.
    const double discriminant = std::max(0.0, b * b - a * (c - target));
    const double root = (-b + std::sqrt(discriminant)) / a;
    return std::clamp(root, floorGain, 1.0);
}

}  // namespace

DryWetMixer::DryWetMixer(unsigned channels) : shares(channels, 0.0), started(channels, false) {}

double DryWetMixer::gainForLimit(double limitDb) {
    return SignalLevel::gainForAttenuationDb(limitDb);
}

void DryWetMixer::mix(unsigned channel, double floorGain, const float* dry, const float* wet,
                      float* output, std::size_t frames) {
    if (frames == 0) {
        return;
    }
    const double share = shareFor(floorGain, dry, wet, frames);
    const double previous = started[channel] ? shares[channel] : share;
    started[channel] = true;
    shares[channel] = share;
    const double step = (share - previous) / static_cast<double>(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Exactly `share` whenever it did not move, so a 0 dB limit gives the input bit for bit.
        const double s = step == 0.0 ? share : previous + step * static_cast<double>(i + 1);
        output[i] = static_cast<float>((1.0 - s) * wet[i] + s * dry[i]);
    }
}

}  // namespace sonoloom::denoise
