#include "pipeline/AutoLimitRule.h"

#include "pipeline/DryWetMixer.h"
#include "pipeline/QualityMeter.h"
#include "pipeline/SignalLevel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace sonoloom::denoise {

namespace {

constexpr double kBlockSeconds = 0.01;

struct TablePoint {
    double snrDb;
    double limitDb;
};

// Speech-to-noise ratio -> largest limit, interpolated linearly in dB; see BENCHMARKS.md. The
// ratio reads above a mixture's overall SNR, since it weighs speech blocks only: 12 to 13 dB for
// 10 dB mixtures, whose best limits were 9 to 15 dB, and 18.5 to 22 for 20 dB ones.
constexpr TablePoint kCap[] = {
    {AutoLimitRule::kFullStrengthBelowDb, 25.0},
    {13.0, 16.0},
    {17.0, 6.0},
    {20.0, 4.5},
    {26.0, 3.0},
};

}  // namespace

double AutoLimitRule::capForSnr(double snrDb) {
    if (snrDb < kCap[0].snrDb) {
        return std::numeric_limits<double>::infinity();
    }
    for (std::size_t i = 1; i < std::size(kCap); ++i) {
        if (snrDb < kCap[i].snrDb) {
            const TablePoint& low = kCap[i - 1];
            const TablePoint& high = kCap[i];
            const double t = (snrDb - low.snrDb) / (high.snrDb - low.snrDb);
            return low.limitDb + t * (high.limitDb - low.limitDb);
        }
    }
    return std::prev(std::end(kCap))->limitDb;
}

AutoLimitRule::AutoLimitRule(unsigned channels)
    : keep(1.0 - 1.0 / (kAveragingSeconds / kBlockSeconds * std::max(channels, 1u))),
      smoothing(1.0 - std::exp(-kBlockSeconds / kSmoothingSeconds)) {}

void AutoLimitRule::addBlock(float voiceActivity, const float* input, const float* denoised,
                             std::size_t frames) {
    if (frames == 0) {
        return;
    }
    double inputEnergy = 0.0;
    double removedEnergy = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double removed = static_cast<double>(input[i]) - static_cast<double>(denoised[i]);
        inputEnergy += static_cast<double>(input[i]) * static_cast<double>(input[i]);
        removedEnergy += removed * removed;
    }
    const double count = static_cast<double>(frames);
    const bool speech = voiceActivity >= QualityMeter::kSpeechFrom;
    if (voiceActivity < QualityMeter::kNoiseBelow) {
        noiseInput.add(inputEnergy / count, keep);
        noiseRemoved.add(removedEnergy / count, keep);
    } else if (speech) {
        speechInput.add(inputEnergy / count, keep);
        speechRemoved.add(removedEnergy / count, keep);
    }
    speechShare.add(speech ? 1.0 : 0.0, keep);
}

bool AutoLimitRule::getSnrDb(double& snrDb) const {
    if (noiseInput.empty() || speechInput.empty()) {
        return false;
    }
    const double noise = std::max(noiseInput.get(), 1e-15);
    const double speech = speechInput.get();
    snrDb = SignalLevel::ratioDb(std::max(speech - noise, speech * 1e-3) / noise);
    return true;
}

bool AutoLimitRule::getBestInputShare(double& share) const {
    if (noiseRemoved.empty() || speechRemoved.empty()) {
        return false;
    }
    const double noise = noiseRemoved.get();
    const double speechLost = speechShare.get() * std::max(speechRemoved.get() - noise, 0.0);
    share = speechLost + noise > 0.0 ? speechLost / (speechLost + noise) : 0.0;
    return true;
}

double AutoLimitRule::nextFloorGain() {
    double snrDb = 0.0;
    double share = 0.0;
    double target = 0.0;  // full strength until there is speech to protect
    if (getSnrDb(snrDb) && getBestInputShare(share)) {
        const double capDb = capForSnr(snrDb);
        if (!std::isinf(capDb)) {
            target = std::max(share, DryWetMixer::gainForLimit(capDb));
        }
    }
    floorGain += (target - floorGain) * smoothing;
    return floorGain;
}

double AutoLimitRule::getLimitDb() const {
    if (floorGain <= 1e-6) {
        return std::numeric_limits<double>::infinity();
    }
    return SignalLevel::attenuationDbForGain(floorGain);
}

}  // namespace sonoloom::denoise
