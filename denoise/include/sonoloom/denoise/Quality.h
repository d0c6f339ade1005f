#pragma once

#include <cstdint>
#include <optional>

namespace sonoloom::denoise {

/// Figures of the audio so far, as the command line's summary line gives them. A figure that cannot
/// be measured yet (no speech, no noise, silence, bypassed) is empty.
struct Quality {
    std::optional<double> meanVoiceActivity;  ///< 0..1, over every channel and block
    std::optional<double> levelChangeDb;      ///< output over input power
    /// Mean power of the blocks the voice activity marks as noise, before and after, in dBFS.
    ///@{
    std::optional<double> noiseFloorBeforeDb;
    std::optional<double> noiseFloorAfterDb;
    ///@}
    std::optional<double> speechLevelChangeDb;  ///< of the blocks marked as speech
    std::optional<double> inputSnrDb;           ///< the input's speech-to-noise ratio, in dB
    /// The limit in force: the chosen one with `auto` (infinity: it settled on full strength).
    std::optional<double> attenuationLimitDb;
    bool attenuationLimitAuto = false;  ///< the limit was chosen with `auto`
    /// `auto` chose its limit having heard the whole recording (Settings::wholeRecording, once the
    /// input ended); false: as a stream, from what it had heard so far.
    bool attenuationLimitHeardWhole = false;
    /// The input holds next to nothing above 6 kHz (telephone speech, a rate of 8 kHz): full
    /// strength can damage such speech, `auto` takes it into account.
    bool narrowBand = false;
    /// NaN and infinite input samples, taken as 0 before anything else saw them.
    std::uint64_t nonFiniteInputSamples = 0;
    std::uint64_t inputFrames = 0;   ///< frames given to process()
    std::uint64_t outputFrames = 0;  ///< frames appended by process() and finish()
};

/// One 10 ms block (at the caller's rate) of the history kept with Settings::keepBlockHistory.
struct BlockFigures {
    float inputDb;   ///< mean power of the block's input, all channels, dBFS
    float outputDb;  ///< likewise of its output
    float limitDb;   ///< the attenuation limit in force; infinity: none
    float gateGain;  ///< the gate's gain at the block's end (the first channel's when per channel)
};

}  // namespace sonoloom::denoise
