/*
 * Validates Settings before a Denoiser is built, throwing DenoiseError with a code for the failing
 * setting and a message that quotes the bad value and its allowed range. Checks run in this order:
 * sample rate (range, then whole Hz), channels, attenuation limit, gate and threads, so the first
 * failing setting is the one reported. Numbers in the messages come from number(), which uses the
 * fewest significant digits that read back exactly.
 */
#include "SettingsCheck.h"

#include <sonoloom/denoise/DenoiseError.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace sonoloom::denoise {

namespace {

// The shortest text that reads back as value: 999.9999999999999 must not print as 1000, next
// to a bound of 1000.
std::string number(double value) {
    std::string text;
    // It tries 6 to 17 significant digits; 17 is enough for any double to round-trip, so the loop
    // ends with an exact text.
    for (int digits = 6; digits <= 17; ++digits) {
        std::ostringstream out;
        out.precision(digits);
        out << value;
        text = out.str();
        // NaN never compares equal to itself, so without this test it would run on to 17 digits.
        if (std::strtod(text.c_str(), nullptr) == value || std::isnan(value)) {
            break;
        }
    }
    return text;
}

// Written so that NaN fails too; the bound keeps the gate's delay line and block counts small.
void checkMilliseconds(const std::string& name, double milliseconds, double most) {
    if (!(milliseconds >= 0.0 && milliseconds <= most)) {
        throw DenoiseError(
            ErrorCode::InvalidGate,
            name + " " + number(milliseconds) + " ms: must be from 0 to " + number(most) + " ms");
    }
}

void checkGate(const Settings& settings) {
    // Without a threshold the gate is off, so hold and look-back are not checked at all.
    if (!settings.gateThreshold) {
        return;
    }
    const double threshold = *settings.gateThreshold;
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
        throw DenoiseError(ErrorCode::InvalidGate,
                           "gate threshold " + number(threshold) + ": must be from 0 to 1");
    }
    checkMilliseconds("gate hold", settings.gateHoldMs, Settings::kMaxGateHoldMs);
    checkMilliseconds("gate look-back", settings.gateLookbackMs, Settings::kMaxGateLookbackMs);
}

}  // namespace

void SettingsCheck::check(const Settings& settings) {
    const double rate = settings.sampleRate;
    // Written so that NaN fails too.
    if (!(rate >= Settings::kMinSampleRate && rate <= Settings::kMaxSampleRate)) {
        throw DenoiseError(ErrorCode::InvalidSampleRate,
                           "sample rate " + number(rate) + " Hz: must be from " +
                               number(Settings::kMinSampleRate) + " to " +
                               number(Settings::kMaxSampleRate) + " Hz");
    }
    // The limit and the gate work in 10 ms blocks of whole frames.
    if (rate != std::floor(rate)) {
        throw DenoiseError(ErrorCode::InvalidSampleRate,
                           "sample rate " + number(rate) + " Hz: must be a whole number of Hz");
    }
    // Zero is refused here as well as counts above kMaxChannels.
    if (settings.channels == 0 || settings.channels > Settings::kMaxChannels) {
        throw DenoiseError(ErrorCode::InvalidChannelCount,
                           "channels " + std::to_string(settings.channels) +
                               ": must be from 1 to " + std::to_string(Settings::kMaxChannels));
    }
    // An explicit limit is checked only when auto is off; under auto, a given value is not
    // checked.
    if (settings.attenuationLimitDb && !settings.autoAttenuationLimit) {
        const double limit = *settings.attenuationLimitDb;
        if (!(limit >= 0.0 && limit <= Settings::kMaxAttenuationLimitDb)) {
            throw DenoiseError(ErrorCode::InvalidAttenuationLimit,
                               "attenuation limit " + number(limit) + " dB: must be from 0 to " +
                                   number(Settings::kMaxAttenuationLimitDb) + " dB");
        }
    }
    checkGate(settings);
    if (settings.threads == 0) {
        throw DenoiseError(ErrorCode::InvalidThreads, "threads 0: must be 1 or more");
    }
}

}  // namespace sonoloom::denoise
