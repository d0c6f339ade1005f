/*
 * Builds the interleaved test signal that the denoise tests share. Each channel gets its own
 * synthetic speech, which starts half a second in, plus seeded white noise throughout. One gain is
 * then applied to the whole buffer so that its loudest sample has magnitude 0.6, which keeps the
 * levels between channels as they were.
 */
#include "DenoiserSignals.h"

#include "signal/SeededRandom.h"
#include "signal/SpeechSynthesizer.h"

#include <algorithm>
#include <cmath>

namespace sonoloom::denoise::test {

std::vector<float> noisySpeech(double seconds, int rate, unsigned channels, std::uint32_t seed) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    // Integer division: at 44100 Hz the lead is 22050 frames of noise alone.
    const auto lead = static_cast<std::size_t>(rate / 2);
    std::vector<float> result(frames * channels, 0.0f);
    for (unsigned c = 0; c < channels; ++c) {
        const std::vector<float> speech =
            signal::SpeechSynthesizer::generateFrames(frames - lead, rate, seed + 7 * c);
        signal::SeededRandom random(seed + 7 * c + 1);
        for (std::size_t i = 0; i < frames; ++i) {
            const float voice = i >= lead ? speech[i - lead] : 0.0f;
            result[i * channels + c] = voice + 0.05f * static_cast<float>(random.bipolar());
        }
    }
    float peak = 0.0f;
    for (float sample : result) {
        peak = std::max(peak, std::fabs(sample));
    }
    for (float& sample : result) {
        // The peak is taken over all channels, so one gain scales the whole buffer.
        sample *= 0.6f / peak;
    }
    return result;
}

}  // namespace sonoloom::denoise::test
