#include "NodeTestSupport.h"
#include "NoiseFilterNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

// One thread writes "enabled" (property and accessor) as fast as it can while the audio thread
// processes. Each block must come out whole: either an exact copy or the denoised block that
// librnnoise gives when it sees exactly the blocks that were denoised, in order. A flag read more
// than once per block, or a torn block, fails here; ThreadSanitizer checks the flag's accesses.
TEST(NoiseFilterNodeThreads, ToggleWhileProcessingGivesWholeBlocks) {
    constexpr std::size_t kMaxBlocks = 3000;
    const std::vector<std::int16_t> signal = SpeechBlocks::shorts(kMaxBlocks, 13);
    NoiseFilterNode node;
    OwnedBus in(1, kFrames);
    OwnedBus out(1, kFrames);
    ReferenceDenoiser reference;
    std::vector<std::int16_t> expectedShorts(kFrames);

    std::atomic<bool> done{false};
    std::atomic<std::size_t> writes{0};
    std::thread toggler([&] {
        bool value = false;
        while (!done.load()) {
            if (value) {
                node.setIsEnabled(true);
            } else {
                (void)node.setValue("enabled", SLAny(false));
            }
            value = !value;
            ++writes;
            std::this_thread::yield();
        }
    });

    std::size_t copied = 0;
    std::size_t denoised = 0;
    std::size_t badBlocks = 0;
    for (std::size_t block = 0; block < kMaxBlocks; ++block) {
        // A quarter step off the 16-bit grid: a denoised block can never equal its input, and
        // the host's rounding brings each sample back to the reference's whole number.
        const std::int16_t* blockSamples = signal.data() + block * kFrames;
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            in.samples[i] = (blockSamples[i] + 0.25f) / kShortScale;
        }
        // The writer keeps writing during the block; waiting for it afterwards only keeps a
        // starved writer from leaving a long run of blocks in one state.
        const std::size_t writesBefore = writes.load();
        EXPECT_TRUE(node.process(in.bus, out.bus));
        while (writes.load() == writesBefore) std::this_thread::yield();

        if (std::memcmp(out.samples.data(), in.samples.data(), kFrames * sizeof(float)) == 0) {
            ++copied;
        } else {
            ++denoised;
            const float vad = reference.process(blockSamples, expectedShorts.data());
            bool same = vad == node.getVadProbability();
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                same = same && out.samples[i] == expectedShorts[i] / kShortScale;
            }
            badBlocks += same ? 0 : 1;
        }
        if (block >= 200 && copied > 10 && denoised > 10) break;
    }
    done.store(true);
    toggler.join();

    EXPECT_EQ(badBlocks, 0u);
    EXPECT_GT(copied, 10u);
    EXPECT_GT(denoised, 10u);
}

// Nodes on several threads at once, all starting their first frames together, give exactly what
// each gives alone: the nodes share nothing, RNNoise included.
TEST(NoiseFilterNodeThreads, NodesOnSeveralThreadsMatchSingleThreadedOutput) {
    constexpr std::size_t kThreads = 4;
    constexpr std::size_t kBlocks = 100;

    struct Run {
        std::vector<std::int16_t> signal;
        std::vector<float> output;
    };
    const auto processAll = [](NoiseFilterNode& node, const std::vector<std::int16_t>& signal) {
        OwnedBus in(1, kFrames);
        OwnedBus out(1, kFrames);
        std::vector<float> output;
        output.reserve(signal.size());
        for (std::size_t block = 0; block < kBlocks; ++block) {
            in.setBlock(signal.data() + block * kFrames);
            node.process(in.bus, out.bus);
            output.insert(output.end(), out.samples.begin(), out.samples.end());
        }
        return output;
    };

    std::vector<Run> runs(kThreads);
    for (std::size_t t = 0; t < kThreads; ++t) {
        runs[t].signal = SpeechBlocks::shorts(kBlocks, static_cast<std::uint32_t>(100 + t));
    }

    {
        std::vector<std::unique_ptr<NoiseFilterNode>> nodes;
        for (std::size_t t = 0; t < kThreads; ++t) {
            nodes.push_back(std::make_unique<NoiseFilterNode>());
        }
        std::atomic<std::size_t> ready{0};
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                runs[t].output = processAll(*nodes[t], runs[t].signal);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    for (std::size_t t = 0; t < kThreads; ++t) {
        NoiseFilterNode alone;
        const std::vector<float> expected = processAll(alone, runs[t].signal);
        EXPECT_TRUE(runs[t].output == expected) << "thread " << t;
    }
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
