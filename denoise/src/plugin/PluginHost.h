#pragma once

#include "pipeline/NodeChain.h"
#include "plugin/PluginLoader.h"
#include "plugin/VadReader.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sonoloom::denoise {

// One loaded plug-in with its voice-activity module and its measured delay, shared by every
// Denoiser of the process that names the same file: the plug-in is loaded and its delay measured
// once per path (and per "enabled" value), under a lock, when a Denoiser is made; processing never
// comes here.
class PluginHost {
public:
    // The host of `pluginPath`, loading it on first use. moduleCandidates: where to look for the
    // voice-activity module, in order (the first is tried when none exists). Throws DenoiseError
    // (PluginNotFound) when the plug-in cannot be loaded. [any thread]
    static std::shared_ptr<PluginHost> open(const std::string& pluginPath,
                                            const std::vector<std::string>& moduleCandidates);

    const std::string& getPluginPath() const { return loader.getLibraryPath(); }
    const NodeChain::NodeMaker& getNodeMaker() const { return makeNode; }
    // Null when the voice activity cannot be read; getVadError() says why.
    const VadReader* getVad() const { return vad.isAvailable() ? &vad : nullptr; }
    const std::string& getVadError() const { return vad.getError(); }
    // The nodes' delay in 48 kHz samples, measured on first use. Throws DenoiseError
    // (PluginFault) when it cannot be measured. [any thread]
    std::size_t latency(bool enabled);

    PluginHost(const std::string& pluginPath, const std::vector<std::string>& moduleCandidates);

private:
    PluginLoader loader;
    VadReader vad;
    NodeChain::NodeMaker makeNode;
    std::mutex mutex;
    std::optional<std::size_t> latencies[2];  // guarded by mutex; [enabled]
};

}  // namespace sonoloom::denoise
