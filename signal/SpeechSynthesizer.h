#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::signal {

// A deterministic speech-like signal: syllables of glottal pulses through gliding vowel formants,
// with fricatives, plosive bursts and pauses, a falling pitch with vibrato and jitter. RNNoise
// treats it as voice. sonoloom-denoise speaks with it when espeak-ng is missing and probes its
// latency with it; the tests and benchmarks use it as their talker.
class SpeechSynthesizer {
public:
    // Peak 0.5. The same arguments always give the same samples.
    static std::vector<float> generate(double seconds, double sampleRate, std::uint32_t seed);
    // The same talker, exactly `frames` samples long.
    static std::vector<float> generateFrames(std::size_t frames, double sampleRate,
                                             std::uint32_t seed);
};

}  // namespace sonoloom::signal
