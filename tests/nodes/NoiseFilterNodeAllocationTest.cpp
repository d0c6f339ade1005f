// The block path must not touch the heap. This executable links the allocation counter, which
// replaces the global operator new and delete and interposes malloc, so that allocations from C
// code (RNNoise) count too. It has its own executable because the replacements are process-wide.

#include "NodeTestSupport.h"
#include "NoiseFilterNode.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace sonoloom::extensions::rnnoise::test {
namespace {

using sonoloom::test::AllocationCounter;

// Without this the zero below could come from a counter that sees nothing.
TEST(NoiseFilterNodeAllocations, CounterSeesOperatorNewAndMalloc) {
    std::size_t news = 0;
    std::size_t mallocs = 0;
    {
        AllocationCounter counter;
        void* fromNew = ::operator new(64);
        void* volatile fromMalloc = std::malloc(64);
        std::free(fromMalloc);
        ::operator delete(fromNew);
        news = counter.newCount();
        mallocs = counter.mallocCount();
    }
    EXPECT_GE(news, 1u);
    EXPECT_GE(mallocs, 1u);
}

// The first denoised block of a new node, enabled and disabled blocks, and the host's own block
// path all run without a single allocation.
TEST(NoiseFilterNodeAllocations, ProcessAllocatesNothing) {
    constexpr std::size_t kBlocks = 40;
    const std::vector<std::int16_t> signal = SpeechBlocks::shorts(kBlocks, 17, 10, 20);
    NoiseFilterNode node;
    ASSERT_TRUE(acceptMonoBlockFormat(node));
    HostBlock io;

    std::size_t processed = 0;
    std::size_t news = 0;
    std::size_t mallocs = 0;
    {
        AllocationCounter counter;
        for (std::size_t block = 0; block < kBlocks; ++block) {
            node.setIsEnabled(block % 10 != 9);
            io.in.setBlock(signal.data() + block * kFrames);
            const bool ok = block % 2 == 0 ? node.process(io.inputs, io.outputs)
                                           : node.process(io.in.bus, io.out.bus);
            processed += ok ? 1 : 0;
        }
        news = counter.newCount();
        mallocs = counter.mallocCount();
    }
    EXPECT_EQ(processed, kBlocks);
    EXPECT_EQ(news, 0u);
    EXPECT_EQ(mallocs, 0u);
    EXPECT_NE(node.getVadProbability(), 0.0f) << "the blocks should have been denoised";
}

}  // namespace
}  // namespace sonoloom::extensions::rnnoise::test
