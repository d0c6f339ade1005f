/*
 * Measures sample blocks as energies (sums of squares in double) and expresses powers and ratios
 * in decibels. It also converts between an attenuation limit in dB and its linear gain. Powers use
 * 10 log10 and gains 20 log10, so a 20 dB limit is a gain of 0.1, and a gain of 0.1 is 20 dB.
 */
#include "pipeline/SignalLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonoloom::denoise {

double SignalLevel::energy(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return sum;
}

double SignalLevel::energyUnrolled(const float* samples, std::size_t count) {
    double partial[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            partial[k] += static_cast<double>(samples[i + k]) * samples[i + k];
        }
    }
    // Leftover samples when count is not a multiple of four (the last 2 of 10, say) all go into
    // the first sum.
    for (; i < count; ++i) {
        partial[0] += static_cast<double>(samples[i]) * samples[i];
    }
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

double SignalLevel::ratioDb(double ratio) {
    return 10.0 * std::log10(ratio);
}

double SignalLevel::powerDb(double power) {
    return ratioDb(std::max(power, kTinyPower));
}

float SignalLevel::meanPowerDb(double energy, std::size_t samples) {
    if (samples == 0) {
        // With no samples there is no mean to take, so this returns the same floor that powerDb
        // gives digital silence.
        return -150.0f;
    }
    return static_cast<float>(powerDb(energy / static_cast<double>(samples)));
}

double SignalLevel::levelChangeDb(double inputEnergy, double outputEnergy) {
    return outputEnergy > 0.0 ? ratioDb(outputEnergy / inputEnergy)
                              : -std::numeric_limits<double>::infinity();
}

double SignalLevel::gainForAttenuationDb(double attenuationDb) {
    return std::pow(10.0, -attenuationDb / 20.0);
}

double SignalLevel::attenuationDbForGain(double gain) {
    // 0 - x rather than -x: a gain of 1 is a limit of 0 dB, not -0 dB ("-0.0" in a summary).
    return 0.0 - 20.0 * std::log10(gain);
}

}  // namespace sonoloom::denoise
