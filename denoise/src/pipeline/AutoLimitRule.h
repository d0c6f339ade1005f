#pragma once

#include <cstddef>

namespace sonoloom::denoise {

// --attenuation-limit auto: the limit chosen from the recording itself, block by block.
//
// Mixing a share s of the input back in trades the speech the filter took away against the noise
// it took away: over a recording, the error against the clean speech is about
// (1 - s)^2 * speech removed + s^2 * noise, least at s = speech removed / (speech removed + noise).
// Both come from what the filter removed (input minus denoised), as running means over the last
// kAveragingSeconds: in the blocks the voice activity marks as noise (below 0.3) it removed noise
// only, in those it marks as speech (from 0.7) noise and speech, so the difference is the speech it
// removed. Babble and music fool the voice activity, but then the speech blocks hold background
// the filter kept too, which lowers that difference: the estimate errs towards denoising.
//
// The input's speech-to-noise ratio (input power of speech over noise blocks) bounds that choice:
// below kFullStrengthBelowDb the noise dominates and the rule keeps full strength; above it the
// limit is at most capForSnr(ratio), a table fitted to scripts/evaluate-quality (see
// BENCHMARKS.md). Until speech and noise were both seen there is nothing to weigh and it keeps
// full strength. The limit's gain moves smoothly (time constant kSmoothingSeconds).
class AutoLimitRule {
public:
    static constexpr double kFullStrengthBelowDb = 11.0;
    static constexpr double kAveragingSeconds = 30.0;
    static constexpr double kSmoothingSeconds = 0.5;

    // The largest limit the rule picks at a speech-to-noise ratio; infinity: full strength.
    static double capForSnr(double snrDb);

    explicit AutoLimitRule(unsigned channels);

    // One 10 ms block of one channel: its voice activity, its input and the denoised signal
    // aligned with it. Call for every channel of a block, then take the block's gain.
    void addBlock(float voiceActivity, const float* input, const float* denoised,
                  std::size_t frames);
    // The gain of the limit (10^(-limit/20); 0 is full strength) for the block just added.
    double nextFloorGain();

    // The limit currently chosen, in dB; infinity while at full strength.
    double getLimitDb() const;
    // The estimated speech-to-noise ratio of the input; false until both speech and noise were
    // seen.
    bool getSnrDb(double& snrDb) const;
    // The input share that keeps the error least (the gain the limit aims at before the cap);
    // false until both speech and noise were seen.
    bool getBestInputShare(double& share) const;

private:
    // A running mean over the last kAveragingSeconds, without its start-up bias.
    struct RunningMean {
        double sum = 0.0;
        double weight = 0.0;  // how much of the mean is filled
        void add(double value, double keep) {
            sum = keep * sum + value;
            weight = keep * weight + 1.0;
        }
        bool empty() const { return weight <= 0.0; }
        double get() const { return sum / weight; }
    };

    const double keep;       // per block of one channel
    const double smoothing;  // per block
    RunningMean speechInput;
    RunningMean noiseInput;
    RunningMean speechRemoved;
    RunningMean noiseRemoved;
    RunningMean speechShare;  // of all blocks
    double floorGain = 0.0;
};

}  // namespace sonoloom::denoise
