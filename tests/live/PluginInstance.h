#pragma once

#include "LiveControls.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sonoloom::live::test {

enum class Standard { Lv2, Ladspa };

// One instance of the built LV2 or LADSPA plug-in, loaded with the dynamic loader and driven
// through its entry points only, as a host does.
class PluginInstance {
public:
    // Throws std::runtime_error when instantiate gives null; `log` then holds what the plug-in
    // said on the host's log feature (LV2, when `withLog`). LV2, with `withLog` and
    // `nominalBlock`: the host offers buf-size's nominalBlockLength option too.
    PluginInstance(Standard standard, unsigned channels, double rate, bool withLog = true,
                   std::size_t nominalBlock = 0);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // Whether instantiate succeeds; what the plug-in logged on the host's log feature.
    static bool instantiates(Standard standard, unsigned channels, double rate, std::string& log);

    void set(Control control, float value);
    void activate();
    void deactivate();
    // Interleaved frames through run(), in blocks whose sizes cycle through `blocks`; the audio
    // ports point into the same buffer when inPlace.
    std::vector<float> process(const std::vector<float>& input,
                               const std::vector<std::size_t>& blocks, bool inPlace = false);
    // The same into `output`, sized as the input: allocates nothing once a call has seen blocks
    // as large.
    void processInto(const std::vector<float>& input, const std::vector<std::size_t>& blocks,
                     std::vector<float>& output, bool inPlace = false);

    // Minor page faults taken inside run() so far, on the threads that called it.
    long faultsInRun() const { return runFaults; }

    float latency() const { return latencyValue; }
    float voiceActivity() const { return voiceActivityValue; }
    unsigned channels() const { return channelCount; }

private:
    struct Entry;
    Entry* entry;
    void* handle = nullptr;
    unsigned channelCount;
    std::vector<float> controls;
    float voiceActivityValue = -1.0f;
    float latencyValue = -1.0f;
    long runFaults = 0;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
};

}  // namespace sonoloom::live::test
