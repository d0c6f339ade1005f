#pragma once

#include <cstddef>
#include <vector>

namespace sonoloom::denoise {

// The attenuation limit: mixes the aligned input (dry) back into the denoised signal (wet),
// output = (1 - s) * wet + s * dry, with the dry share s at least the limit's gain 10^(-limit/20)
// and raised where needed so that no block comes out more than the limit below its input. The
// share moves linearly across each block from the previous block's value, so it never steps.
class DryWetMixer {
public:
    explicit DryWetMixer(unsigned channels);

    // 10^(-limitDb / 20): 1 at 0 dB (the input itself), towards 0 for large limits.
    static double gainForLimit(double limitDb);

    // Mixes one block of channel c. floorGain is gainForLimit of this block's limit; 1 gives dry
    // exactly, 0 gives wet exactly.
    void mix(unsigned channel, double floorGain, const float* dry, const float* wet, float* output,
             std::size_t frames);

    // The dry share that channel c's last block ended on.
    double getDryShare(unsigned channel) const { return shares[channel]; }

private:
    std::vector<double> shares;
    std::vector<bool> started;
};

}  // namespace sonoloom::denoise
