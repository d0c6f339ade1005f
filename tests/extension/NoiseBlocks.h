#pragma once

#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <cstdint>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {

// One mono 48 kHz block of 480 frames as the host hands it to a node: bus lists over owned samples.
struct MonoBlock {
    static constexpr std::uint32_t kFrames = 480;
    static constexpr std::uint32_t kSampleRate = 48000;

    std::vector<float> input = std::vector<float>(kFrames);
    std::vector<float> output = std::vector<float>(kFrames);
    AudioBuffer<float> inputBuffer{1, kFrames, kSampleRate, input.data()};
    AudioBuffer<float> outputBuffer{1, kFrames, kSampleRate, output.data()};
    AudioBusList inputs{AudioBus{&inputBuffer}};
    AudioBusList outputs{AudioBus{&outputBuffer}};
};

// Offers the node's one format through the host's list-level negotiation.
inline bool offerNodeFormat(SingleBusAudioProcessorNode& node) {
    AudioBusFormatList inputFormats{{MonoBlock::kSampleRate, 1, MonoBlock::kFrames}};
    AudioBusFormatList outputFormats{{MonoBlock::kSampleRate, 1, MonoBlock::kFrames}};
    return node.setBusFormats(inputFormats, outputFormats);
}

struct NoiseRun {
    bool everyBlockProcessed = true;
    bool outputEqualsInput = true;
    double inputEnergy = 0.0;   // of the blocks after the settling time
    double outputEnergy = 0.0;  // likewise
};

// Feeds one second of deterministic white noise (about -23 dBFS) through the list-level process
// and measures the second half, after RNNoise has settled on the noise.
inline NoiseRun runWhiteNoise(SingleBusAudioProcessorNode& node) {
    constexpr int kBlocks = 100;
    MonoBlock block;
    NoiseRun run;
    std::uint32_t state = 12345;
    for (int b = 0; b < kBlocks; ++b) {
        for (float& sample : block.input) {
            state = state * 1664525u + 1013904223u;
            sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.25f;
        }
        run.everyBlockProcessed &= node.process(block.inputs, block.outputs);
        run.outputEqualsInput &= block.output == block.input;
        if (b >= kBlocks / 2) {
            for (std::uint32_t i = 0; i < MonoBlock::kFrames; ++i) {
                run.inputEnergy += double(block.input[i]) * block.input[i];
                run.outputEnergy += double(block.output[i]) * block.output[i];
            }
        }
    }
    return run;
}

}  // namespace sonoloom::extensions::rnnoise::test
