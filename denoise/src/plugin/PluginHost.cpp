#include "plugin/PluginHost.h"

#include "pipeline/LatencyProbe.h"
#include "plugin/PluginLocator.h"
#include "plugin/PluginSearch.h"

#include <map>

namespace sonoloom::denoise {

PluginHost::PluginHost(const std::string& pluginPath,
                       const std::vector<std::string>& moduleCandidates)
    : loader(pluginPath),
      // After the plug-in: the module binds to its node class.
      vad(PluginLocator::firstExisting(moduleCandidates, PluginSearch::isFile)
              .value_or(moduleCandidates.front())),
      makeNode([this]() { return loader.createNode(); }) {}

std::shared_ptr<PluginHost> PluginHost::open(const std::string& pluginPath,
                                             const std::vector<std::string>& moduleCandidates) {
    static std::mutex hostsMutex;
    // Never destroyed: the host registry and every node point into the loaded plug-in, which stays
    // until the process ends.
    static auto* hosts = new std::map<std::string, std::shared_ptr<PluginHost>>();
    const std::lock_guard<std::mutex> lock(hostsMutex);
    std::shared_ptr<PluginHost>& host = (*hosts)[pluginPath];
    if (!host) {
        try {
            host = std::make_shared<PluginHost>(pluginPath, moduleCandidates);
        } catch (...) {
            hosts->erase(pluginPath);
            throw;
        }
    }
    return host;
}

std::size_t PluginHost::latency(bool enabled) {
    const std::lock_guard<std::mutex> lock(mutex);
    std::optional<std::size_t>& measured = latencies[enabled ? 1 : 0];
    if (!measured) {
        measured = LatencyProbe::measure(makeNode, enabled);
    }
    return *measured;
}

}  // namespace sonoloom::denoise
