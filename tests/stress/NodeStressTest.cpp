// Concurrency of the node on its own: the property path against the audio path, and many nodes
// living and working at once. Built in every tree; under ThreadSanitizer any unsynchronised access
// reported here fails the test.

#include "NoiseFilterNode.h"

#include "support/BlockSignal.h"
#include "support/StartLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace sonoloom::hardening {
namespace {

using test::StartLine;

using extensions::rnnoise::NoiseFilterNode;

void acceptNodeFormat(NoiseFilterNode& node) {
    ASSERT_TRUE(acceptMonoBlockFormat(node));
}

TEST(NodeStress, EnabledToggledFromTwoThreadsWhileAThirdProcesses) {
    NoiseFilterNode node;
    acceptNodeFormat(node);

    std::atomic<bool> processing{true};
    std::atomic<int> failedWrites{0};
    std::atomic<int> badReads{0};
    StartLine start(3);

    // One toggler goes through the host's property table, the other through the typed accessors,
    // as a host UI and the application itself might.
    std::thread byProperty([&] {
        start.arriveAndWait();
        for (bool value = false; processing.load(); value = !value) {
            if (!node.setValue("enabled", SLAny(value)).isSuccess()) failedWrites.fetch_add(1);
            const Result<SLAny> read = node.getValue("enabled");
            if (!read.isSuccess() || read.getValue().getKind() != SLAny::Kind::Bool) {
                badReads.fetch_add(1);
            }
        }
    });
    std::thread byAccessor([&] {
        start.arriveAndWait();
        for (bool value = true; processing.load(); value = !value) {
            node.setIsEnabled(value);
            (void)node.getIsEnabled();
            (void)node.getVadProbability();
        }
    });

    // Runs until it has seen both plain copies and denoised blocks, which shows that the writes
    // reached the audio path while it ran.
    std::size_t copied = 0;
    std::size_t denoised = 0;
    std::size_t badBlocks = 0;
    std::size_t blocks = 0;
    {
        HostBlock io;
        start.arriveAndWait();
        constexpr std::size_t kMinBlocks = 300;
        constexpr std::size_t kMaxBlocks = 100000;
        for (; blocks < kMaxBlocks && (blocks < kMinBlocks || copied == 0 || denoised == 0);
             ++blocks) {
            fillVoiceLikeBlock(io.in.samples.data(), blocks);
            if (!node.process(io.inputs, io.outputs) ||
                !finiteAndInRange(io.out.samples.data(), kFrames)) {
                ++badBlocks;
            }
            if (std::memcmp(io.in.samples.data(), io.out.samples.data(), kFrames * sizeof(float)) ==
                0) {
                ++copied;
            } else {
                ++denoised;
            }
        }
    }
    processing.store(false);
    byProperty.join();
    byAccessor.join();

    EXPECT_EQ(badBlocks, 0u) << "of " << blocks;
    EXPECT_GT(copied, 0u);
    EXPECT_GT(denoised, 0u);
    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_EQ(badReads.load(), 0);

    // The last write wins once the writers are gone.
    ASSERT_TRUE(node.setValue("enabled", SLAny(false)).isSuccess());
    EXPECT_FALSE(node.getIsEnabled());
    EXPECT_EQ(node.getValue("enabled").getValue(), SLAny(false));
}

// Output of a fresh node, enabled, over blocks [0, blocks) of the test signal.
std::vector<float> denoiseFromFreshNode(std::size_t blocks) {
    NoiseFilterNode node;
    acceptNodeFormat(node);
    HostBlock io;
    std::vector<float> result;
    result.reserve(blocks * kFrames);
    for (std::size_t block = 0; block < blocks; ++block) {
        fillVoiceLikeBlock(io.in.samples.data(), block);
        if (!node.process(io.inputs, io.outputs)) return {};
        result.insert(result.end(), io.out.samples.begin(), io.out.samples.end());
    }
    return result;
}

// Nodes share nothing: each one, whichever thread made it and whatever the others do meanwhile,
// produces exactly what a lone node produces. Shared scratch or RNNoise state would show up here
// as differing samples (and under ThreadSanitizer as a race).
TEST(NodeStress, NodesCreatedRunAndDestroyedOnSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kNodesPerThread = 6;
    constexpr std::size_t kBlocks = 60;
    const std::vector<float> expected = denoiseFromFreshNode(kBlocks);
    ASSERT_EQ(expected.size(), kBlocks * kFrames);

    std::atomic<int> mismatchingNodes{0};
    std::atomic<int> nodesRun{0};
    StartLine start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arriveAndWait();
            for (int n = 0; n < kNodesPerThread; ++n) {
                if (denoiseFromFreshNode(kBlocks) != expected) mismatchingNodes.fetch_add(1);
                nodesRun.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(nodesRun.load(), kThreads * kNodesPerThread);
    EXPECT_EQ(mismatchingNodes.load(), 0);
}

// Nodes made on one thread and destroyed on another while their neighbours still process, the
// way a host hands nodes from its control thread to its audio thread and back.
TEST(NodeStress, NodesHandedBetweenThreadsAreDestroyedWhileOthersProcess) {
    constexpr int kNodes = 24;
    std::vector<std::unique_ptr<NoiseFilterNode>> made(kNodes);
    std::atomic<int> ready{0};
    std::atomic<int> badBlocks{0};

    std::thread maker([&] {
        for (int i = 0; i < kNodes; ++i) {
            made[i] = std::make_unique<NoiseFilterNode>();
            acceptNodeFormat(*made[i]);
            ready.store(i + 1);
        }
    });
    std::thread user([&] {
        HostBlock io;
        for (int i = 0; i < kNodes; ++i) {
            while (ready.load() <= i) std::this_thread::yield();
            for (std::uint64_t block = 0; block < 20; ++block) {
                fillVoiceLikeBlock(io.in.samples.data(), block, static_cast<std::uint32_t>(i));
                if (!made[i]->process(io.inputs, io.outputs) ||
                    !finiteAndInRange(io.out.samples.data(), kFrames)) {
                    badBlocks.fetch_add(1);
                }
            }
            made[i].reset();
        }
    });
    maker.join();
    user.join();

    EXPECT_EQ(badBlocks.load(), 0);
    for (const auto& node : made) EXPECT_EQ(node, nullptr);
}

}  // namespace
}  // namespace sonoloom::hardening
