#pragma once

#include "pipeline/LevelSpread.h"

#include <cstddef>

namespace sonoloom::denoise {

// --attenuation-limit auto: the limit chosen from the recording itself, block by block.
//
// The input's speech-to-noise ratio (input power of the blocks the voice activity marks as speech,
// from 0.7, over those it marks as noise, below 0.3) picks a limit from a table (tableForSnr):
// full strength below kFullStrengthBelowDb, then a limit that shrinks as the ratio grows. Noisy
// recordings (babble and music too) are decided by that table alone.
//
// Clean recordings (ratio from kAimFromDb) are judged by what the filter removed instead. Mixing a
// share s of the input back in trades the speech the filter took away against the noise it took
// away: the error against the clean speech is about (1 - s)^2 * speech removed + s^2 * noise, least
// at s = speech removed / (speech removed + noise). Both come from what the filter removed (input
// minus denoised): in noise blocks noise only, in speech blocks noise and speech, so the difference
// is the speech it removed. That share, as a limit between kLowestLimitDb and kCleanLimitDb, takes
// over from the table between kAimFromDb and kAimOnlyFromDb, the two gains mixed in proportion, and
// only as the noise blocks add up to kNoiseBlocksForAim; a share asking for less than
// kLowestLimitDb is trusted less and less, down to kDistrustedLimitDb, where the table holds. All
// means run over the last kAveragingSeconds. Until speech and noise were both heard there is
// nothing to weigh and it keeps full strength. The first block's gain is the rule's; later ones
// move smoothly, on wide-band input quickly (kQuickSmoothingSeconds) until kQuickBlocks of speech
// were heard, since a stream's right limit is not known before its speech is and full strength
// costs clean speech, then slowly (kSmoothingSeconds). Blocks of digital silence (below
// kSilentBelow) count for nothing: they say nothing of the background. See BENCHMARKS.md for how
// the tables and the crossing were fitted.
//
// Where the voice activity cannot tell the background from speech, it marks few blocks as noise
// (babble, some music): removing more there costs intelligibility and buys little. As the share of
// noise blocks falls from kSteadyNoiseShare to kBabbleNoiseShare, the gain moves to that of
// babbleTableForSpread, which reads the level spread (LevelSpread: the loud blocks over the quiet
// ones, a ratio the voice activity does not enter) and never goes to full strength. Narrow-band
// input (telephone speech), on which RNNoise takes speech away and whose voice activity reads low,
// is decided from the spread (narrowBandTableForSpread), by a table of small limits; with few noise
// blocks it is left as it is, unless the filter removes nearly all of those blocks (music it can
// tell from speech), where a noisy recording still gets a limit. Where the ratio reads clean (the
// share's crossing), clean speech without pauses is told from babble by it: the babble table gives
// way as the share takes over.
class AutoLimitRule {
public:
    static constexpr double kFullStrengthBelowDb = 6.0;
    static constexpr double kAimFromDb = 18.0;
    static constexpr double kAimOnlyFromDb = 21.0;
    static constexpr double kCleanLimitDb = 3.0;
    static constexpr double kLowestLimitDb = 1.5;
    static constexpr double kDistrustedLimitDb = 0.75;
    static constexpr double kNoiseBlocksForAim = 100.0;  // blocks of each channel: 1 s of mono
    static constexpr double kAveragingSeconds = 30.0;
    static constexpr double kSmoothingSeconds = 0.5;
    // Until kQuickBlocks of speech (of each channel: 1 s of mono) were heard, the gain follows
    // with this time constant instead.
    static constexpr double kQuickSmoothingSeconds = 0.05;
    static constexpr double kQuickBlocks = 100.0;
    static constexpr double kSteadyNoiseShare = 0.3;
    static constexpr double kBabbleNoiseShare = 0.15;
    static constexpr double kNarrowBandSteadyShare = 0.15;
    static constexpr double kNarrowBandBabbleShare = 0.05;
    static constexpr double kBlocksForShares = 300.0;  // blocks of each channel: 3 s of mono
    static constexpr double kRemovedBelow = 0.85;
    static constexpr double kRemovedFrom = 0.95;
    // A block's mean power below which it is digital silence (-120 dBFS) and counts for nothing.
    static constexpr double kSilentBelow = 1e-12;

    // The table's limit for a speech-to-noise ratio; infinity: full strength.
    static double tableForSnr(double snrDb);
    // The limit for a level spread where the background is babble-like, and for narrow-band input
    // with a steady background or a babble-like one.
    static double babbleTableForSpread(double spreadDb);
    static double narrowBandTableForSpread(double spreadDb, bool babble);
    // How much of the gain follows the best input share rather than the table: 0 up to
    // kAimFromDb, 1 from kAimOnlyFromDb.
    static double aimWeight(double snrDb);

    // Stream: decides block by block from what it heard so far. Whole: hears every block first,
    // then wholeRecordingGain() decides once for all of them.
    enum class Hearing { Stream, Whole };

    AutoLimitRule(unsigned channels, Hearing hearing, int sampleRate);

    // One 10 ms block of one channel: its voice activity, its input and the denoised signal
    // aligned with it. Call for every channel of a block, then take the block's gain.
    void addBlock(float voiceActivity, const float* input, const float* denoised,
                  std::size_t frames);
    // The gain of the limit (10^(-limit/20); 0 is full strength) for the block just added.
    double nextFloorGain();
    // The gain of the limit for a recording whose every block was added.
    double wholeRecordingGain() const;
    // Whether the input is narrow-band (BandwidthMeter), before each gain.
    void setNarrowBand(bool narrow) { narrowBand = narrow; }

    // The limit currently chosen, in dB; infinity while at full strength.
    double getLimitDb() const;
    // The estimated speech-to-noise ratio of the input; false until both speech and noise were
    // seen.
    bool getSnrDb(double& snrDb) const;
    // The input share that keeps the error least; false until both speech and noise were seen.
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

    // The limit's gain for what was heard so far, before smoothing.
    double targetGain() const;
    // The gain from the speech-to-noise ratio and the input share (wide-band input).
    double ratioGain() const;
    // From 0 (a steady background) to 1 (babble-like), by the share of noise blocks.
    double babbleWeight(double steadyShare, double babbleShare) const;

    const double keep;            // per block of one channel
    const double smoothing;       // per block
    const double quickSmoothing;  // per block, until kQuickBlocks of speech
    RunningMean speechInput;
    RunningMean noiseInput;
    RunningMean speechRemoved;
    RunningMean noiseRemoved;
    RunningMean speechShare;  // of all blocks
    RunningMean noiseShare;   // of all blocks
    RunningMean blocks;       // its weight: how many blocks were heard
    LevelSpread spread;
    double floorGain = 0.0;
    bool started = false;
    bool narrowBand = false;
};

}  // namespace sonoloom::denoise
