#pragma once

#include <cstddef>

namespace sonoloom::denoise {

// Energies and decibels: every level the pipeline measures or reports is worked out here.
class SignalLevel {
public:
    // -150 dB: digital silence reads as a very low floor rather than minus infinity.
    static constexpr double kTinyPower = 1e-15;

    // Sum of the squared samples, added up in order. The limit and the quality figures are made
    // from these exact sums, so their order stays as it is.
    static double energy(const float* samples, std::size_t count);
    // The same sum with four running sums (one would wait for each addition to finish before the
    // next): for the level change of a whole recording, where speed counts and the last bits do
    // not. Not interchangeable with energy() bit for bit.
    static double energyUnrolled(const float* samples, std::size_t count);

    // 10 log10 of a power ratio.
    static double ratioDb(double ratio);
    // Power in dB full scale, silence floored at kTinyPower.
    static double powerDb(double power);
    // Mean power of `samples` samples of total `energy`, in dB full scale; -150 for none.
    static float meanPowerDb(double energy, std::size_t samples);
    // Output over input energy in dB; minus infinity for a silent output.
    static double levelChangeDb(double inputEnergy, double outputEnergy);

    // An attenuation limit in dB as the gain that mixes the input back in, and back.
    static double gainForAttenuationDb(double attenuationDb);
    static double attenuationDbForGain(double gain);
};

}  // namespace sonoloom::denoise
