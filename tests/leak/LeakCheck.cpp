// A whole plug-in lifetime as a host lives it, for a leak checker (valgrind or LeakSanitizer) to
// watch: dlopen the plug-in, make 100 factories and 1000 nodes, run blocks through them, unregister
// the extensions and dlclose. Exits non-zero when an ownership check fails; the leak checker
// decides about memory.
//
// Usage: LeakCheck [--leak-one-node]
// --leak-one-node keeps one node alive on purpose, to show that the checker in use catches a leak.

#include "support/BlockSignal.h"

#include <sonoloom/ExtensionManager.h>
#include <sonoloom/Logger.h>
#include <sonoloom/SLAny.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sonoloom;
using namespace sonoloom::hardening;

constexpr int kFactories = 100;
constexpr int kNodesPerFactory = 10;
constexpr int kJavaLoads = 3;

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "LeakCheck: FAILED: %s\n", what);
        ++failures;
    }
}

// Runs one node through what a host does with it: properties (including a refused write),
// format offers (including a refused one) and blocks with the filter on and off.
void exercise(Node& node, std::uint32_t seed) {
    auto* audio = dynamic_cast<SingleBusAudioProcessorNode*>(&node);
    check(audio != nullptr, "node is a single-bus audio node");
    if (audio == nullptr) return;

    AudioBusFormatList wrongInputs{AudioBusFormat{44100, 1, 480}};
    AudioBusFormatList wrongOutputs{AudioBusFormat{44100, 1, 480}};
    check(!audio->setBusFormats(wrongInputs, wrongOutputs), "44100 Hz is refused");
    check(acceptMonoBlockFormat(*audio), "the node's format is accepted");

    try {
        (void)node.setValue("enabled", SLAny("yes"));
        check(false, "a text value for \"enabled\" throws");
    } catch (const SLAnyConversionError&) {
    }

    OwnedBus in;
    OwnedBus out;
    AudioBusList inBuses{in.bus};
    AudioBusList outBuses{out.bus};
    for (std::uint64_t block = 0; block < 3; ++block) {
        check(node.setValue("enabled", SLAny(block != 1)).isSuccess(), "\"enabled\" is written");
        fillVoiceLikeBlock(in.samples.data(), block, seed);
        check(audio->process(inBuses, outBuses), "a block is processed");
        check(finiteAndInRange(out.samples.data(), kFrames), "output is finite and in range");
    }
}

std::vector<std::shared_ptr<Extension>> extensionsNotIn(
    const std::vector<std::shared_ptr<Extension>>& known) {
    std::vector<std::shared_ptr<Extension>> added;
    for (const auto& extension : ExtensionManager::getInstance().getExtensions()) {
        if (std::find(known.begin(), known.end(), extension) == known.end()) {
            added.push_back(extension);
        }
    }
    return added;
}

void useThePlugIn(const std::vector<std::shared_ptr<Extension>>& before, bool leakOneNode) {
    ExtensionManager& registry = ExtensionManager::getInstance();
    std::vector<std::shared_ptr<Extension>> added = extensionsNotIn(before);
    check(added.size() == 1 + kJavaLoads, "one extension per load");
    if (added.empty()) return;

    std::weak_ptr<Extension> watchedExtension = added.front();
    std::weak_ptr<NodeFactory> watchedFactory;
    bool leaked = false;
    int nodes = 0;
    for (int f = 0; f < kFactories; ++f) {
        // Factories come from every registered extension in turn.
        std::shared_ptr<NodeFactory> factory = added[f % added.size()]->getNodeFactory();
        check(factory != nullptr, "the extension hands out a factory");
        if (!factory) continue;
        watchedFactory = factory;
        for (int n = 0; n < kNodesPerFactory; ++n) {
            std::unique_ptr<Node> node(factory->createNode("RNNoise.NoiseFilter", SLAnyMap()));
            check(node != nullptr, "the factory makes a node");
            if (!node) continue;
            exercise(*node, static_cast<std::uint32_t>(nodes++));
            if (leakOneNode && !leaked) {
                (void)node.release();  // the pointer is kept nowhere: a true leak
                leaked = true;
            }
        }
    }
    check(nodes == kFactories * kNodesPerFactory, "1000 nodes made");
    check(watchedFactory.expired(), "a factory is freed with its last reference");

    for (const auto& extension : added) {
        check(registry.unregisterExtension(extension), "extension unregistered");
    }
    added.clear();
    check(watchedExtension.expired(), "an unregistered extension is freed");
    check(registry.getExtensions() == before, "the registry is back to where it was");

    if (leaked) std::fprintf(stderr, "LeakCheck: left one node allocated on purpose\n");
    std::printf("LeakCheck: %d factories and %d nodes made and freed\n", kFactories, nodes);
}

int run(bool leakOneNode) {
    // Refused formats log a line per node; a thousand of them would only hide the checker's report.
    Logger::setSink([](Logger::Level, const std::string&) {});
    ExtensionManager& registry = ExtensionManager::getInstance();
    const auto before = registry.getExtensions();

    void* library = dlopen(SONOLOOM_RNNOISE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "LeakCheck: dlopen failed: %s\n", dlerror());
        return 2;
    }
    // The Java entry is a plain C function of (JNIEnv*, jclass); neither argument is used.
    using JavaLoad = void (*)(void*, void*);
    auto javaLoad = reinterpret_cast<JavaLoad>(
        dlsym(library, "Java_com_quorvane_sonoloomrnnoise_RNNoiseExtension_load"));
    check(javaLoad != nullptr, "the Java entry point is exported");
    for (int i = 0; javaLoad != nullptr && i < kJavaLoads; ++i) javaLoad(nullptr, nullptr);

    // Every reference into the plug-in, weak ones included, must be gone before dlclose: the
    // shared-pointer control blocks' code lives in the plug-in.
    useThePlugIn(before, leakOneNode);

    check(dlclose(library) == 0, "dlclose succeeds");
    std::printf("LeakCheck: %d failed checks\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool leakOneNode = argc > 1 && std::strcmp(argv[1], "--leak-one-node") == 0;
    return run(leakOneNode);
}
