#pragma once

#include "PluginExport.h"

#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/NodeTypeInfo.h>
#include <sonoloom/SLAny.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DenoiseState;

namespace sonoloom::extensions::rnnoise {

// RNNoise.NoiseFilter: denoises channel 0 of mono 48 kHz blocks of 480 frames, one RNNoise frame
// per block, while "enabled" is true; otherwise copies input to output.
//
// Threads: made, negotiated and destroyed on the control thread; process runs on the audio thread;
// "enabled" and the voice activity may be read and written from any thread meanwhile, through
// lock-free atomics. The block path neither allocates, locks, logs nor throws.
class SONOLOOM_RNNOISE_EXPORT NoiseFilterNode : public SingleBusAudioProcessorNode {
public:
    // The one format the node works in: one block is exactly one RNNoise frame (10 ms).
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::uint32_t kBlockFrames = 480;
    static constexpr std::uint32_t kChannels = 1;

    // [control thread] Allocates RNNoise's state; throws std::bad_alloc when it cannot.
    NoiseFilterNode();
    // [control thread] Never while process runs.
    ~NoiseFilterNode() override;

    using SingleBusAudioProcessorNode::process;

    // [control thread] Accepts only a matching mono, 480-frame, 48000 Hz pair; logs one line per
    // refusal. Never concurrently with process.
    bool setBusFormat(AudioBusFormat& inputFormat, AudioBusFormat& outputFormat) override;
    // [audio thread] Expects buses in the accepted format (the host guards this). Always returns
    // true. Real-time safe: neither allocates, locks, logs nor throws.
    bool process(AudioBus& input, AudioBus& output) noexcept override;

    // [any thread] Lock-free; real-time safe.
    bool getIsEnabled() const noexcept;
    // [any thread] Lock-free; real-time safe. Takes effect from the next block.
    void setIsEnabled(bool enabled) noexcept;
    // [any thread] Lock-free; real-time safe. Voice-activity probability of the most recently
    // denoised block; 0 before the first one.
    float getVadProbability() const noexcept;

    // [any thread] A fresh description of the node type on every call; allocates.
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
    // The audio thread must never wait on these: a lock inside an atomic would break process's
    // real-time promise.
    static_assert(std::atomic<bool>::is_always_lock_free, "the enabled flag must be lock-free");
    static_assert(std::atomic<float>::is_always_lock_free,
                  "the voice-activity value must be lock-free");
    // Owned so that it is also freed when construction fails after it was created.
    std::unique_ptr<DenoiseState, RNNoiseStateDeleter> rnnoiseState;
};

}  // namespace sonoloom::extensions::rnnoise
