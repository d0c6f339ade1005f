#pragma once

#include "PluginExport.h"

#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/NodeTypeInfo.h>
#include <sonoloom/SLAny.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

struct DenoiseState;

namespace sonoloom::extensions::rnnoise {

// RNNoise.NoiseFilter: denoises channel 0 of mono 48 kHz blocks of 480 frames, one RNNoise frame
// per block, while "enabled" is true; otherwise copies input to output.
//
// process runs on the audio thread; "enabled" may be read and written from any thread meanwhile.
class SONOLOOM_RNNOISE_EXPORT NoiseFilterNode : public SingleBusAudioProcessorNode {
public:
    // Throws std::bad_alloc when RNNoise cannot create its state.
    NoiseFilterNode();
    ~NoiseFilterNode() override;

    using SingleBusAudioProcessorNode::process;

    // Accepts only a matching mono, 480-frame, 48000 Hz pair; logs one line per refusal.
    bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
    // Expects buses in the accepted format (the host guards this). Always returns true.
    bool process(AudioBus& input, AudioBus& output) override;

    bool getIsEnabled() const;
    void setIsEnabled(bool enabled);
    // Voice-activity probability of the most recently denoised block; 0 before the first one.
    float getVadProbability() const;

    // A fresh description of the node type on every call.
    static NodeTypeInfo getNodeTypeInfo() {
        return NodeTypeInfo{
            "RNNoise",
            "NoiseFilter",
            "RNNoise Noise Filter",
            "Filters noise from incoming audio using RNNoise.",
            std::vector<std::string>{"Voice", "AI"},
            SLAnyMap(),
            SLAnyMap{{"enabled", SLAny(SLAnyMap{
                                     {"description", SLAny("Enable or disable the noise filter.")},
                                     {"type", SLAny(std::string("boolean"))},
                                     {"readOnly", SLAny(false)},
                                     {"default", SLAny(true)},
                                 })}},
            SLAnyMap(),
            SLAnyMap(),
        };
    }

private:
    // Hidden: an implementation detail that hosts never call.
    struct __attribute__((visibility("hidden"))) RNNoiseStateDeleter {
        void operator()(DenoiseState* state) const noexcept;
    };

    std::atomic<bool> isEnabled;
    std::atomic<float> vadProbability;
    // Owned so that it is also freed when construction fails after it was created.
    std::unique_ptr<DenoiseState, RNNoiseStateDeleter> rnnoiseState;
};

}  // namespace sonoloom::extensions::rnnoise
