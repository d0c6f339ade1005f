// Format negotiation with arbitrary formats and list sizes, repeated on one node: it accepts
// exactly one matching mono 480-frame 48000 Hz pair, logs exactly one error line per refusal, and
// afterwards processes only buses of the accepted shape.

#include "FuzzSupport.h"
#include "NoiseFilterNode.h"
#include "support/BlockSignal.h"

#include <sonoloom/Logger.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace sonoloom;
using sonoloom::extensions::rnnoise::NoiseFilterNode;

namespace {

std::vector<std::string> logLines;

std::uint32_t pickValue(FuzzedDataProvider& data) {
    // Mostly values near the interesting ones, so that accepted pairs and one-field misses are
    // common; sometimes anything at all.
    static constexpr std::uint32_t kInteresting[] = {
        48000, 1, 480, 0, 2, 44100, 479, 481, 960, 16000, 0xffffffffu, 0x80000000u};
    if (data.ConsumeBool()) return data.ConsumeIntegral<std::uint32_t>();
    return kInteresting[data.ConsumeIntegralInRange<std::size_t>(0, std::size(kInteresting) - 1)];
}

AudioBusFormat pickFormat(FuzzedDataProvider& data) {
    if (data.ConsumeIntegralInRange<int>(0, 2) == 0) return hardening::nodeFormat();
    AudioBusFormat format{};
    format.sampleRate = pickValue(data);
    format.numberOfChannels = pickValue(data);
    format.numberOfFrames = pickValue(data);
    return format;
}

AudioBusFormatList pickList(FuzzedDataProvider& data) {
    AudioBusFormatList list;
    const int size = data.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < size; ++i) list.push_back(pickFormat(data));
    return list;
}

bool isNodeFormat(const AudioBusFormat& format) {
    return format == hardening::nodeFormat();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Logger::setSink([](Logger::Level level, const std::string& line) {
        if (level == Logger::Level::Error) logLines.push_back(line);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    NoiseFilterNode node;

    for (int round = 0; round < 8 && data.remaining_bytes() > 0; ++round) {
        AudioBusFormatList inputs = pickList(data);
        AudioBusFormatList outputs = pickList(data);
        const AudioBusFormatList offeredInputs = inputs;
        const AudioBusFormatList offeredOutputs = outputs;
        const bool acceptable = inputs.size() == 1 && outputs.size() == 1 &&
                                isNodeFormat(inputs[0]) && isNodeFormat(outputs[0]);

        logLines.clear();
        const bool accepted = node.setBusFormats(inputs, outputs);
        FUZZ_CHECK(accepted == acceptable);
        FUZZ_CHECK(logLines.size() == (accepted ? 0u : 1u));
        FUZZ_CHECK(node.hasAcceptedFormats() == accepted);
        // The offer is only read, never rewritten.
        FUZZ_CHECK(inputs == offeredInputs && outputs == offeredOutputs);
        if (inputs.size() == 1 && outputs.size() == 1 && !accepted) {
            FUZZ_CHECK(logLines[0].rfind("[NoiseFilterNode] ", 0) == 0);
        }

        // The node's own check, called directly with any pair.
        AudioBusFormat in = pickFormat(data);
        AudioBusFormat out = pickFormat(data);
        logLines.clear();
        const bool pairAccepted = node.setBusFormat(in, out);
        FUZZ_CHECK(pairAccepted == (isNodeFormat(in) && isNodeFormat(out)));
        FUZZ_CHECK(logLines.size() == (pairAccepted ? 0u : 1u));
        if (!pairAccepted) FUZZ_CHECK(logLines[0].rfind("[NoiseFilterNode] ", 0) == 0);

        // Buses of any (bounded) shape: only the accepted shape reaches the node.
        const std::uint32_t channels = data.ConsumeIntegralInRange<std::uint32_t>(0, 3);
        const std::uint32_t frames = data.ConsumeBool()
                                         ? hardening::kFrames
                                         : data.ConsumeIntegralInRange<std::uint32_t>(0, 2048);
        const std::uint32_t rate = data.ConsumeBool() ? hardening::kSampleRate : pickValue(data);
        hardening::OwnedBus inBlock(channels, frames, rate);
        hardening::OwnedBus outBlock(channels, frames, rate);
        for (std::size_t i = 0; i < inBlock.samples.size(); ++i) {
            inBlock.samples[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
        }
        AudioBusList inBuses{inBlock.bus};
        AudioBusList outBuses{outBlock.bus};
        const bool shaped =
            channels == 1 && frames == hardening::kFrames && rate == hardening::kSampleRate;
        logLines.clear();
        const bool processed = node.process(inBuses, outBuses);
        FUZZ_CHECK(processed == (accepted && shaped));
        FUZZ_CHECK(logLines.empty());  // the audio path never logs
        if (processed) {
            FUZZ_CHECK(hardening::finiteAndInRange(outBlock.samples.data(), hardening::kFrames));
        }
    }
    return 0;
}
