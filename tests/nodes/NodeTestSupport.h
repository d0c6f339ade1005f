#pragma once

// What the noise filter tests take from the shared test support: the node's block size and rate,
// buses over owned samples, the tests' noisy voice and librnnoise driven directly.

#include "NoiseFilterNode.h"
#include "signal/SeededRandom.h"
#include "support/HostBlock.h"
#include "support/OwnedBus.h"
#include "support/ReferenceDenoiser.h"
#include "support/SpeechBlocks.h"

#include <cstdint>

namespace sonoloom::extensions::rnnoise::test {

constexpr std::uint32_t kFrames = NoiseFilterNode::kBlockFrames;
constexpr std::uint32_t kSampleRate = NoiseFilterNode::kSampleRate;
constexpr float kShortScale = 32768.0f;

using signal::SeededRandom;
using sonoloom::test::acceptMonoBlockFormat;
using sonoloom::test::HostBlock;
using sonoloom::test::OwnedBus;
using sonoloom::test::ReferenceDenoiser;
using sonoloom::test::SpeechBlocks;

}  // namespace sonoloom::extensions::rnnoise::test
