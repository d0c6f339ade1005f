#pragma once

#include <cstddef>
#include <optional>

namespace sonoloom::denoise {

// The quality report of one file, from 10 ms blocks of input and output that the voice activity
// classes as speech or as noise (blocks in between count for neither): noise floor before and
// after, speech level change and the input's speech-to-noise ratio.
class QualityMeter {
public:
    // Voice-activity probabilities below kNoiseBelow are noise, from kSpeechFrom up speech.
    static constexpr float kNoiseBelow = 0.3f;
    static constexpr float kSpeechFrom = 0.7f;

    // Energies are sums of squared samples over the block's `frames` frames of one channel.
    void addBlock(float voiceActivity, double inputEnergy, double outputEnergy, std::size_t frames);

    // Mean power of the noise blocks in dB full scale; nothing without noise blocks.
    std::optional<double> getNoiseFloorBeforeDb() const;
    std::optional<double> getNoiseFloorAfterDb() const;
    // Output over input power of the speech blocks; nothing without speech.
    std::optional<double> getSpeechLevelChangeDb() const;
    // Speech power (speech blocks' power less the noise floor) over the noise floor; nothing
    // without both kinds of block.
    std::optional<double> getInputSnrDb() const;

private:
    double noiseIn = 0.0;
    double noiseOut = 0.0;
    double speechIn = 0.0;
    double speechOut = 0.0;
    std::size_t noiseFrames = 0;
    std::size_t speechFrames = 0;
};

}  // namespace sonoloom::denoise
