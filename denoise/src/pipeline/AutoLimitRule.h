#pragma once

#include <cstddef>

namespace sonoloom::denoise {

// --attenuation-limit auto: the limit chosen from the recording itself, block by block.
//
// The rule: the input's speech-to-noise ratio is estimated from the 10 ms blocks the voice
// activity marks as speech (probability from 0.7) and as noise (below 0.3), each a running mean
// power over the last few seconds (QualityMeter's classes, but causal, so it works on a stream).
// That ratio picks the limit from a table fitted to the evaluation in BENCHMARKS.md: noisy
// recordings (ratio under kFullStrengthBelowDb) get full strength, cleaner ones a limit that
// shrinks as the ratio grows, down to kCleanLimitDb for clean recordings. Until the first speech
// block there is nothing to protect and the rule keeps full strength. The limit's gain then moves
// smoothly (time constant kSmoothingSeconds), so the noise floor never jumps.
class AutoLimitRule {
public:
    static constexpr double kFullStrengthBelowDb = 8.0;
    static constexpr double kCleanLimitDb = 3.0;
    static constexpr double kAveragingSeconds = 30.0;
    static constexpr double kSmoothingSeconds = 0.5;

    // The limit the table gives for a speech-to-noise ratio; infinity: full strength.
    static double limitForSnr(double snrDb);

    explicit AutoLimitRule(unsigned channels);

    // One 10 ms block of one channel's input: its voice activity and mean power. Call for every
    // channel of a block, then take the block's gain.
    void addBlock(float voiceActivity, double meanPower);
    // The gain of the limit (10^(-limit/20); 0 is full strength) for the block just added.
    double nextFloorGain();

    // The limit currently chosen, in dB; infinity while at full strength.
    double getLimitDb() const;
    // The estimated speech-to-noise ratio; false until both speech and noise were seen.
    bool getSnrDb(double& snrDb) const;

private:
    const double blocksPerAverage;
    const double smoothing;  // per block
    double noisePower = 0.0;
    double speechPower = 0.0;
    double noiseWeight = 0.0;  // how much of the running mean is filled (bias correction)
    double speechWeight = 0.0;
    double floorGain = 0.0;
};

}  // namespace sonoloom::denoise
