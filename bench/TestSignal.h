#pragma once

#include <NoiseFilterNode.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::bench {

constexpr std::uint32_t kSampleRate = extensions::rnnoise::NoiseFilterNode::kSampleRate;
constexpr std::uint32_t kBlockFrames = extensions::rnnoise::NoiseFilterNode::kBlockFrames;
// One block is 10 ms of audio: the real-time budget of one stream.
constexpr double kBlockSeconds = static_cast<double>(kBlockFrames) / kSampleRate;

// A deterministic stand-in for a noisy voice recording at 48 kHz: signal::SpeechSynthesizer's
// talker plus pink noise and mains hum about 10 dB below the speech. RNNoise's cost barely depends
// on the content, but its voice-activity path and suppression gains do, so the benchmarks feed it
// something that looks like its real input. The same seed always gives the same samples; different
// seeds give different utterances.
struct NoisySpeechOptions {
    std::uint32_t seed = 1;
    bool withNoise = true;
};
std::vector<std::int16_t> makeNoisySpeech(std::size_t frames, const NoisySpeechOptions& options);

// The two sample forms the benchmarks need: whole numbers in the 16-bit range (what RNNoise
// takes) and normalised floats (what the host's buses carry).
std::vector<float> toWholeNumberFloats(const std::vector<std::int16_t>& samples);
std::vector<float> toNormalisedFloats(const std::vector<std::int16_t>& samples);

}  // namespace sonoloom::bench
