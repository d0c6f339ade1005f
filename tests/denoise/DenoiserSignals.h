#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::denoise::test {

// Interleaved noisy speech: half a second of noise alone, then a synthetic talker over seeded
// white noise, each channel its own voice and noise; peak about 0.6.
std::vector<float> noisySpeech(double seconds, int rate, unsigned channels, std::uint32_t seed);

// Runs `input` through `denoiser`-like streaming in chunks of `chunk` frames (0: all at once) and
// finishes; returns everything appended.
template <typename Denoiser>
std::vector<float> denoiseInChunks(Denoiser& denoiser, const std::vector<float>& input,
                                   unsigned channels, std::size_t chunk) {
    std::vector<float> output;
    const std::size_t frames = input.size() / channels;
    const std::size_t step = chunk == 0 ? frames : chunk;
    for (std::size_t offset = 0; offset < frames; offset += step) {
        const std::size_t count = offset + step <= frames ? step : frames - offset;
        denoiser.process(input.data() + offset * channels, count, output);
    }
    denoiser.finish(output);
    return output;
}

}  // namespace sonoloom::denoise::test
