// Concurrency of the plug-in as a host drives it: load() racing itself, and the registry and
// factories read while more extensions are registered. Linked against libSonoloomRNNoise.so, whose
// initialiser has registered one extension before main.

#include "RNNoiseExtension.h"

#include <sonoloom/ExtensionManager.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>

#include "support/BlockSignal.h"
#include "support/StartLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace sonoloom::hardening {
namespace {

using test::StartLine;

using extensions::rnnoise::RNNoiseExtension;

const std::string kNodeType = "RNNoise.NoiseFilter";

// Leaves the process-wide registry as it found it, so the tests do not depend on their order.
class PluginStress : public ::testing::Test {
protected:
    void SetUp() override { before = ExtensionManager::getInstance().getExtensions(); }

    void TearDown() override {
        for (const auto& extension : addedSinceSetUp()) {
            ExtensionManager::getInstance().unregisterExtension(extension);
        }
    }

    std::vector<std::shared_ptr<Extension>> addedSinceSetUp() const {
        std::vector<std::shared_ptr<Extension>> added;
        for (const auto& extension : ExtensionManager::getInstance().getExtensions()) {
            if (std::find(before.begin(), before.end(), extension) == before.end()) {
                added.push_back(extension);
            }
        }
        return added;
    }

    std::vector<std::shared_ptr<Extension>> before;
};

// Makes one node with the factory, runs a few blocks through it and destroys it. False on any
// failure, including output that is not finite or leaves [-1, 1].
bool createAndRunNode(NodeFactory& factory, std::uint32_t seed) {
    std::unique_ptr<Node> node(factory.createNode(kNodeType, SLAnyMap()));
    auto* audioNode = dynamic_cast<SingleBusAudioProcessorNode*>(node.get());
    if (audioNode == nullptr || node->getNodeType() != kNodeType) return false;
    if (!acceptMonoBlockFormat(*audioNode)) return false;
    HostBlock io;
    for (std::uint64_t block = 0; block < 4; ++block) {
        fillVoiceLikeBlock(io.in.samples.data(), block, seed);
        if (!audioNode->process(io.inputs, io.outputs)) return false;
        if (!finiteAndInRange(io.out.samples.data(), kFrames)) return false;
    }
    return node->getValue("enabled").isSuccess();
}

TEST_F(PluginStress, LoadFromSeveralThreadsRegistersOneExtensionPerCall) {
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 50;
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arriveAndWait();
            for (int i = 0; i < kCallsPerThread; ++i) RNNoiseExtension::load();
        });
    }
    for (std::thread& thread : threads) thread.join();

    const auto added = addedSinceSetUp();
    ASSERT_EQ(added.size(), static_cast<std::size_t>(kThreads * kCallsPerThread));
    // None lost, none doubled, each a complete extension: a different object every time.
    std::set<Extension*> distinct;
    for (const auto& extension : added) {
        distinct.insert(extension.get());
        EXPECT_EQ(extension->getName(), "RNNoise");
    }
    EXPECT_EQ(distinct.size(), added.size());
    auto factory = added.back()->getNodeFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(createAndRunNode(*factory, 3));
}

TEST_F(PluginStress, RegistryAndFactoriesReadWhileExtensionsAreRegistered) {
    constexpr int kWriters = 2;
    constexpr int kReaders = 3;
    constexpr int kLoadsPerWriter = 40;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> failures{0};
    std::atomic<int> readRounds{0};
    StartLine start(kWriters + kReaders);

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&] {
            start.arriveAndWait();
            for (int i = 0; i < kLoadsPerWriter; ++i) {
                RNNoiseExtension::load();
                std::this_thread::yield();
            }
            writersLeft.fetch_sub(1);
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            start.arriveAndWait();
            ExtensionManager& registry = ExtensionManager::getInstance();
            std::vector<std::shared_ptr<Extension>> previous;
            // At least a few rounds each, and on until the writers are done.
            for (int round = 0; round < 5 || writersLeft.load() > 0; ++round) {
                const auto extensions = registry.getExtensions();
                // Nothing is unregistered meanwhile, so each snapshot extends the one before it.
                if (extensions.size() < previous.size() ||
                    !std::equal(previous.begin(), previous.end(), extensions.begin())) {
                    failures.fetch_add(1);
                }
                previous = extensions;
                if (extensions.empty()) {
                    failures.fetch_add(1);
                    continue;
                }
                const auto found = registry.findExtension("RNNoise");
                if (!found || found->getDescription().empty()) failures.fetch_add(1);
                const auto& newest = extensions.back();
                if (newest->getName() != "RNNoise") failures.fetch_add(1);
                auto factory = newest->getNodeFactory();
                const auto types = factory->getNodeTypes();
                if (types.size() != 1 || types.front().getFQTypeName() != kNodeType ||
                    factory->getNodeTypePrefix() != "RNNoise") {
                    failures.fetch_add(1);
                }
                if (round % 4 == 0 && !createAndRunNode(*factory, static_cast<std::uint32_t>(r))) {
                    failures.fetch_add(1);
                }
                readRounds.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(readRounds.load(), kReaders * 5);
    EXPECT_EQ(addedSinceSetUp().size(), static_cast<std::size_t>(kWriters * kLoadsPerWriter));
}

// One factory shared by several threads, creating, running and destroying nodes at once; the
// creator may also outlive its factory.
TEST_F(PluginStress, OneFactoryCreatesNodesOnSeveralThreads) {
    auto extension = ExtensionManager::getInstance().findExtension("RNNoise");
    ASSERT_NE(extension, nullptr) << "the library's initialiser registered nothing";
    std::shared_ptr<NodeFactory> factory = extension->getNodeFactory();
    ASSERT_NE(factory, nullptr);

    constexpr int kThreads = 4;
    constexpr int kNodesPerThread = 8;
    std::atomic<int> failures{0};
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t, mine = factory] {
            start.arriveAndWait();
            for (int n = 0; n < kNodesPerThread; ++n) {
                if (!createAndRunNode(*mine, static_cast<std::uint32_t>(t * 100 + n))) {
                    failures.fetch_add(1);
                }
                if (mine->getNodeTypes().size() != 1) failures.fetch_add(1);
            }
        });
    }
    factory.reset();  // the threads' copies keep it alive; the last one frees it
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace sonoloom::hardening
