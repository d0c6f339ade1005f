#pragma once

#include "signal/SeededRandom.h"
#include "support/HostBlock.h"

#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <NoiseFilterNode.h>

namespace sonoloom::extensions::rnnoise::test {

using sonoloom::test::acceptMonoBlockFormat;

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
    sonoloom::test::HostBlock block;
    NoiseRun run;
    signal::SeededRandom random(12345);
    for (int b = 0; b < kBlocks; ++b) {
        for (float& sample : block.in.samples) {
            sample = static_cast<float>(random.bipolar()) * 0.125f;
        }
        run.everyBlockProcessed &= node.process(block.inputs, block.outputs);
        run.outputEqualsInput &= block.out.samples == block.in.samples;
        if (b >= kBlocks / 2) {
            for (std::uint32_t i = 0; i < NoiseFilterNode::kBlockFrames; ++i) {
                run.inputEnergy += double(block.in.samples[i]) * block.in.samples[i];
                run.outputEnergy += double(block.out.samples[i]) * block.out.samples[i];
            }
        }
    }
    return run;
}

}  // namespace sonoloom::extensions::rnnoise::test
