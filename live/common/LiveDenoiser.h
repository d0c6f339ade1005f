#pragma once

#include "DelayedDenoiser.h"
#include "EngineBuilder.h"
#include "InstanceLog.h"
#include "LiveControls.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace sonoloom::live {

// One plug-in instance, mono or stereo, whatever the plug-in standard, with the ports of its
// PluginDescription: the inputs, the outputs, the controls (Control's order; the per-channel gate
// in stereo only), then two outputs, the voice activity and the latency in frames. A change of a
// control that the library takes at construction makes a new Denoiser off the audio thread, run
// beside the old one until its output is ready and then faded in.
class LiveDenoiser {
public:
    static constexpr std::uint32_t kNoPort = ~std::uint32_t{0};

    // Throws denoise::DenoiseError when the rate cannot be served or the library cannot be
    // loaded. What goes wrong later, on the plug-in's own thread, goes to `log`. A host that
    // promises blocks whose lengths are multiples of `nominalBlockFrames` (LV2's buf-size
    // options), itself a multiple of the library's 10 ms block, gets no latency for gathering
    // blocks; should a run() break the promise, the instance goes over to blocks of any length
    // (a gap of silence while the new engine is made, then the longer latency). [instantiate]
    LiveDenoiser(double sampleRate, unsigned channels, InstanceLog log = InstanceLog(),
                 std::size_t nominalBlockFrames = 0);

    // The promise kept from a host's nominal block length: the 10 ms block when the nominal
    // length is a multiple of it, else 0 (none).
    static std::size_t blockPromise(double sampleRate, std::size_t nominalBlockFrames);
    ~LiveDenoiser();

    static std::uint32_t portCount(unsigned channels);
    static std::uint32_t voiceActivityPort(unsigned channels);
    static std::uint32_t latencyPort(unsigned channels);
    static std::uint32_t firstControlPort(unsigned channels) { return 2 * channels; }

    void connectPort(std::uint32_t port, float* data);
    // Starts clean: a fresh Denoiser for the controls as they are. [activate]
    void activate();
    void deactivate();
    // `frames` frames from the inputs to the outputs (which may be the same buffers), late by the
    // latency it writes to its port. Allocates nothing, locks nothing, waits on nothing. [audio]
    void run(std::size_t frames);

    std::size_t latencyFrames() const { return current->latencyFrames(); }
    // Frames that were not ready when due, over every engine run so far (0 unless a fault).
    std::size_t missedFrames() const { return missed + current->missedFrames(); }

private:
    // Runs the engines over `frames` frames of `in` into wet and dry.
    void runChunk(std::size_t frames);
    void takeNewEngine();
    void finishSwitch();

    const double sampleRate;
    const unsigned channels;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    std::vector<const float*> controlPorts;  // Control::Count entries; null when not connected
    float* voiceActivityOut = nullptr;
    float* latencyOut = nullptr;

    EngineBuilder builder;
    std::unique_ptr<DelayedDenoiser> current;
    std::unique_ptr<DelayedDenoiser> incoming;  // fed beside current until it takes over
    std::unique_ptr<DelayedDenoiser> leaving;   // waiting to be handed to the builder
    std::size_t incomingFrames = 0;
    LiveControls requested;  // the values the builder was last asked for
    bool fresh = true;       // current has not run since it was made
    float wetGain = 1.0f;
    std::size_t missed = 0;

    std::vector<float> in;      // interleaved
    std::vector<float> wet;     // current's output
    std::vector<float> newWet;  // incoming's output
    std::vector<float> dry;     // the input as late as current's output
    std::vector<float> newDry;
    std::size_t fadeFrames;  // 10 ms: engine switches and bypass
};

}  // namespace sonoloom::live
