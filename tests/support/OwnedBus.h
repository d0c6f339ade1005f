#pragma once

// Planar float samples with a host buffer view and a bus over them, for tests, fuzzers and
// stress programs that drive nodes the way a host does.

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>

#include <NoiseFilterNode.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonoloom::test {

// Not copyable: the buffer view and the bus point into the storage.
struct OwnedBus {
    static constexpr std::uint32_t kBlockFrames =
        extensions::rnnoise::NoiseFilterNode::kBlockFrames;
    static constexpr std::uint32_t kBlockRate = extensions::rnnoise::NoiseFilterNode::kSampleRate;

    explicit OwnedBus(std::uint32_t channels = 1, std::uint32_t frames = kBlockFrames,
                      std::uint32_t rate = kBlockRate)
        : samples(static_cast<std::size_t>(channels) * frames),
          buffer(channels, frames, rate, samples.data()),
          bus{&buffer} {}
    OwnedBus(const OwnedBus&) = delete;
    OwnedBus& operator=(const OwnedBus&) = delete;

    // Channel 0, frames [0, kBlockFrames), from 16-bit samples (scale 32768, as the host converts).
    void setBlock(const std::int16_t* block) {
        for (std::uint32_t i = 0; i < kBlockFrames; ++i) samples[i] = block[i] / 32768.0f;
    }

    std::vector<float> samples;
    AudioBuffer<float> buffer;
    AudioBus bus;
};

}  // namespace sonoloom::test
