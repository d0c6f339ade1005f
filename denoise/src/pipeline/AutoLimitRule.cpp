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

// Speech-to-noise ratio -> limit, interpolated linearly in dB; see BENCHMARKS.md. The ratio reads
// above a mixture's overall SNR, since it weighs speech blocks only: about 8 for 5 dB mixtures, 12
// to 13 for 10 dB ones and 20 to 22 for 20 dB ones.
constexpr TablePoint kTable[] = {
    {AutoLimitRule::kFullStrengthBelowDb, 21.0},
    {9.0, 20.0},
    {13.0, 14.5},
    {17.0, 6.0},
    {20.0, 4.5},
    {26.0, AutoLimitRule::kCleanLimitDb},
};

struct SpreadPoint {
    double spreadDb;
    double limitDb;
};

// Level spread -> limit, linear in between and held beyond the ends; see BENCHMARKS.md. The
// spread reads about 7.5 dB above the SNR of speech in a steady background, 9 dB in babble.
constexpr SpreadPoint kBabbleTable[] = {
    {13.0, 18.0}, {19.5, 9.0}, {24.0, 3.0}, {27.0, 1.0}, {29.0, 0.0}};
constexpr SpreadPoint kNarrowBandTable[] = {{7.5, 10.5}, {12.0, 8.0}, {16.5, 5.25},
                                            {24.0, 1.0}, {27.5, 1.0}, {29.5, 0.0}};
// Narrow-band, few noise blocks, but the filter removes what it hears in them (music): noisy ones
// still gain from a limit, clean ones from a small one (more costs them intelligibility). Others
// (babble) are best left as they are.
constexpr SpreadPoint kNarrowBandBabbleTable[] = {{15.5, 7.5}, {17.5, 1.5}};

template <std::size_t N>
double interpolate(const SpreadPoint (&table)[N], double spreadDb) {
    if (spreadDb <= table[0].spreadDb) {
        return table[0].limitDb;
    }
    for (std::size_t i = 1; i < N; ++i) {
        if (spreadDb < table[i].spreadDb) {
            const SpreadPoint& low = table[i - 1];
            const SpreadPoint& high = table[i];
            const double t = (spreadDb - low.spreadDb) / (high.spreadDb - low.spreadDb);
            return low.limitDb + t * (high.limitDb - low.limitDb);
        }
    }
    return table[N - 1].limitDb;
}

}  // namespace

double AutoLimitRule::babbleTableForSpread(double spreadDb) {
    return interpolate(kBabbleTable, spreadDb);
}

double AutoLimitRule::narrowBandTableForSpread(double spreadDb, bool babble) {
    return babble ? interpolate(kNarrowBandBabbleTable, spreadDb)
                  : interpolate(kNarrowBandTable, spreadDb);
}

double AutoLimitRule::tableForSnr(double snrDb) {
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

double AutoLimitRule::aimWeight(double snrDb) {
    return std::clamp((snrDb - kAimFromDb) / (kAimOnlyFromDb - kAimFromDb), 0.0, 1.0);
}

AutoLimitRule::AutoLimitRule(unsigned channels, Hearing hearing, int /*sampleRate*/)
    : keep(hearing == Hearing::Whole
               ? 1.0
               : 1.0 - 1.0 / (kAveragingSeconds / kBlockSeconds * std::max(channels, 1u))),
      smoothing(1.0 - std::exp(-kBlockSeconds / kSmoothingSeconds)),
      quickSmoothing(1.0 - std::exp(-kBlockSeconds / kQuickSmoothingSeconds)),
      spread(keep) {}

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
    if (inputEnergy / count < kSilentBelow) {
        // Digital silence (a lead-in, dead air between takes) says nothing of the background.
        return;
    }
    const bool speech = voiceActivity >= QualityMeter::kSpeechFrom;
    if (voiceActivity < QualityMeter::kNoiseBelow) {
        noiseInput.add(inputEnergy / count, keep);
        noiseRemoved.add(removedEnergy / count, keep);
    } else if (speech) {
        speechInput.add(inputEnergy / count, keep);
        speechRemoved.add(removedEnergy / count, keep);
    }
    speechShare.add(speech ? 1.0 : 0.0, keep);
    noiseShare.add(voiceActivity < QualityMeter::kNoiseBelow ? 1.0 : 0.0, keep);
    spread.addBlock(inputEnergy / count);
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
    const double target = targetGain();
    // The first block starts where the rule stands; later ones glide, on wide-band input quickly
    // until a second of speech was heard (the limit a recording needs is not known before its
    // speech is), then slowly. (Narrow-band input starts at a limit already.)
    const double step =
        !narrowBand && speechInput.weight < kQuickBlocks ? quickSmoothing : smoothing;
    floorGain = started ? floorGain + (target - floorGain) * step : target;
    started = true;
    return floorGain;
}

double AutoLimitRule::wholeRecordingGain() const {
    return targetGain();
}

double AutoLimitRule::babbleWeight(double steadyShare, double babbleShare) const {
    if (noiseShare.empty()) {
        return 0.0;
    }
    // A share read from a few blocks is a guess: it counts only as the blocks add up.
    const double heard = std::min(noiseShare.weight / kBlocksForShares, 1.0);
    return heard *
           std::clamp((steadyShare - noiseShare.get()) / (steadyShare - babbleShare), 0.0, 1.0);
}

double AutoLimitRule::targetGain() const {
    const double spreadDb = spread.getSpreadDb();
    if (narrowBand) {
        if (noiseShare.empty()) {
            return DryWetMixer::gainForLimit(narrowBandTableForSpread(0.0, false));
        }
        const double babble = babbleWeight(kNarrowBandSteadyShare, kNarrowBandBabbleShare);
        const double steadyGain =
            DryWetMixer::gainForLimit(narrowBandTableForSpread(spreadDb, false));
        // How fully the filter removes the noise blocks: from kRemovedBelow not at all (babble,
        // the input itself), from kRemovedFrom fully (the table).
        const double removed = noiseInput.empty() || noiseInput.get() <= 0.0
                                   ? 0.0
                                   : noiseRemoved.get() / noiseInput.get();
        const double removing =
            std::clamp((removed - kRemovedBelow) / (kRemovedFrom - kRemovedBelow), 0.0, 1.0);
        const double babbleGain =
            DryWetMixer::gainForLimit(removing * narrowBandTableForSpread(spreadDb, true));
        return steadyGain + babble * (babbleGain - steadyGain);
    }
    const double target = ratioGain();
    // Clean speech without pauses has few noise blocks too: where the ratio reads clean, the share
    // of the input decides (as the crossing to it goes, the babble table gives way).
    double snrDb = 0.0;
    const double clean = getSnrDb(snrDb) ? aimWeight(snrDb) : 0.0;
    const double babble = (1.0 - clean) * babbleWeight(kSteadyNoiseShare, kBabbleNoiseShare);
    if (babble <= 0.0) {
        return target;
    }
    return target + babble * (DryWetMixer::gainForLimit(babbleTableForSpread(spreadDb)) - target);
}

double AutoLimitRule::ratioGain() const {
    double snrDb = 0.0;
    double target = 0.0;  // full strength until there is speech to protect
    if (getSnrDb(snrDb)) {
        const double limitDb = tableForSnr(snrDb);
        target = std::isinf(limitDb) ? 0.0 : DryWetMixer::gainForLimit(limitDb);
        // A ratio read from a few noise blocks is a guess (babble the voice activity takes for
        // speech leaves only a handful): the share takes over only as they add up.
        const double weight =
            aimWeight(snrDb) * std::min(noiseInput.weight / kNoiseBlocksForAim, 1.0);
        double share = 0.0;
        if (weight > 0.0 && getBestInputShare(share)) {
            // A share that would all but switch the filter off means the speech blocks held
            // background the filter rightly took (babble heard as speech): trusted less and less
            // from kLowestLimitDb down to kDistrustedLimitDb.
            const double lowest = DryWetMixer::gainForLimit(kLowestLimitDb);
            const double distrusted = DryWetMixer::gainForLimit(kDistrustedLimitDb);
            const double trust = std::clamp((distrusted - share) / (distrusted - lowest), 0.0, 1.0);
            const double aim = std::clamp(share, DryWetMixer::gainForLimit(kCleanLimitDb), lowest);
            target += weight * trust * (aim - target);
        }
    }
    return target;
}

double AutoLimitRule::getLimitDb() const {
    if (floorGain <= 1e-6) {
        return std::numeric_limits<double>::infinity();
    }
    return SignalLevel::attenuationDbForGain(floorGain);
}

}  // namespace sonoloom::denoise
