#include "pipeline/AutoLimitRule.h"

#include "pipeline/SignalLevel.h"

#include "pipeline/DryWetMixer.h"
#include "pipeline/QualityMeter.h"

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

// Speech-to-noise ratio -> limit, interpolated linearly in dB; see BENCHMARKS.md.
// The estimate reads above a mixture's overall SNR, since it weighs speech blocks only: about 13
// for 10 dB mixtures and 19 to 23 for 20 dB ones, whose best limits were about 18 and 4.5 dB.
constexpr TablePoint kTable[] = {
    {AutoLimitRule::kFullStrengthBelowDb, 25.0}, {13.0, 19.0}, {17.0, 6.0}, {20.0, 4.5},
    {26.0, AutoLimitRule::kCleanLimitDb},
};

}  // namespace

double AutoLimitRule::limitForSnr(double snrDb) {
    if (snrDb < kTable[0].snrDb) {
        return std::numeric_limits<double>::infinity();
    }
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        if (snrDb < kTable[i].snrDb) {
            const TablePoint& low = kTable[i - 1];
            const TablePoint& high = kTable[i];
            const double t = (snrDb - low.snrDb) / (high.snrDb - low.snrDb);
            return low.limitDb + t * (high.limitDb - low.limitDb);
        }
    }
    return kCleanLimitDb;
}

AutoLimitRule::AutoLimitRule(unsigned channels)
    : blocksPerAverage(kAveragingSeconds / kBlockSeconds * std::max(channels, 1u)),
      smoothing(1.0 - std::exp(-kBlockSeconds / kSmoothingSeconds)) {}

void AutoLimitRule::addBlock(float voiceActivity, double meanPower) {
    // Running means with their start-up bias removed: weight counts how full each one is.
    const double keep = 1.0 - 1.0 / blocksPerAverage;
    if (voiceActivity < QualityMeter::kNoiseBelow) {
        noisePower = keep * noisePower + meanPower;
        noiseWeight = keep * noiseWeight + 1.0;
    } else if (voiceActivity >= QualityMeter::kSpeechFrom) {
        speechPower = keep * speechPower + meanPower;
        speechWeight = keep * speechWeight + 1.0;
    }
}

bool AutoLimitRule::getSnrDb(double& snrDb) const {
    if (noiseWeight <= 0.0 || speechWeight <= 0.0) {
        return false;
    }
    const double noise = std::max(noisePower / noiseWeight, 1e-15);
    const double speech = speechPower / speechWeight;
    snrDb = SignalLevel::ratioDb(std::max(speech - noise, speech * 1e-3) / noise);
    return true;
}

double AutoLimitRule::nextFloorGain() {
    double snrDb = 0.0;
    double target = 0.0;  // full strength until there is speech to protect
    if (getSnrDb(snrDb)) {
        const double limitDb = limitForSnr(snrDb);
        target = std::isinf(limitDb) ? 0.0 : DryWetMixer::gainForLimit(limitDb);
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
