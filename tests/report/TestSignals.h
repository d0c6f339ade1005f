#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::tools::denoise::test {

// A sine of `amplitude` at `hz` plus seeded white noise of `noiseAmplitude` (uniform, peak).
std::vector<float> toneInNoise(double hz, double amplitude, double noiseAmplitude,
                               std::size_t frames, double sampleRate, std::uint32_t seed);

// Pushes one channel into `push` in pieces of the given sizes, cycling through them.
template <typename Push>
void pushInPieces(const std::vector<float>& samples, const std::vector<std::size_t>& pieces,
                  Push&& push) {
    std::vector<std::vector<float>> chunk(1);
    std::size_t done = 0;
    for (std::size_t i = 0; done < samples.size(); ++i) {
        const std::size_t size = std::min(pieces[i % pieces.size()], samples.size() - done);
        chunk[0].assign(samples.begin() + static_cast<std::ptrdiff_t>(done),
                        samples.begin() + static_cast<std::ptrdiff_t>(done + size));
        push(chunk, size);
        done += size;
    }
}

}  // namespace sonoloom::tools::denoise::test
