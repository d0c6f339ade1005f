/*
 * Accumulates input energy, output energy and frame counts separately for blocks judged noise and
 * blocks judged speech. On request it turns them into mean powers in dB. Each getter returns
 * nothing when the frame count it divides by is zero, so no division by zero happens.
 */
#include "pipeline/QualityMeter.h"

#include "pipeline/SignalLevel.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::denoise {

namespace {

double decibels(double power) {
    return SignalLevel::powerDb(power);
}

}  // namespace

void QualityMeter::addBlock(float voiceActivity, double inputEnergy, double outputEnergy,
                            std::size_t frames) {
    // Probabilities from 0.3 up to but not including 0.7 match neither branch, so those blocks are
    // not counted at all.
    if (voiceActivity < kNoiseBelow) {
        noiseIn += inputEnergy;
        noiseOut += outputEnergy;
        noiseFrames += frames;
    } else if (voiceActivity >= kSpeechFrom) {
        speechIn += inputEnergy;
        speechOut += outputEnergy;
        speechFrames += frames;
    }
}

std::optional<double> QualityMeter::getNoiseFloorBeforeDb() const {
    if (noiseFrames == 0) {
        return std::nullopt;
    }
    return decibels(noiseIn / static_cast<double>(noiseFrames));
}

std::optional<double> QualityMeter::getNoiseFloorAfterDb() const {
    if (noiseFrames == 0) {
        return std::nullopt;
    }
    return decibels(noiseOut / static_cast<double>(noiseFrames));
}

std::optional<double> QualityMeter::getSpeechLevelChangeDb() const {
    // Zero input speech energy would put the log of zero into the difference, so no change is
    // reported.
    if (speechFrames == 0 || speechIn <= 0.0) {
        return std::nullopt;
    }
    return decibels(speechOut / static_cast<double>(speechFrames)) -
           decibels(speechIn / static_cast<double>(speechFrames));
}

std::optional<double> QualityMeter::getInputSnrDb() const {
    if (noiseFrames == 0 || speechFrames == 0) {
        return std::nullopt;
    }
    const double noise = noiseIn / static_cast<double>(noiseFrames);
    const double speech = speechIn / static_cast<double>(speechFrames);
    // Speech blocks carry the noise too; a speech level at or under the floor reads as -30 dB.
    return decibels(std::max(speech - noise, speech * 1e-3)) - decibels(noise);
}

}  // namespace sonoloom::denoise
