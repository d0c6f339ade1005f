#pragma once

#include <cstdint>
#include <vector>

namespace sonoloom::tools::denoise {

// A deterministic speech-like signal: syllables of glottal pulses through gliding vowel formants,
// with fricatives, plosive bursts and pauses, a falling pitch with vibrato and jitter. RNNoise
// treats it as voice. It stands in for espeak-ng when that is missing and is the probe of
// LatencyProbe.
class SpeechSynthesizer {
public:
    // Peak 0.5. The same arguments always give the same samples.
    static std::vector<float> generate(double seconds, double sampleRate, std::uint32_t seed);
};

}  // namespace sonoloom::tools::denoise
