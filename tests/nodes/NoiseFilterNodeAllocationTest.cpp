// The block path must not touch the heap. This executable replaces the global operator new and
// delete and interposes malloc, so that allocations from C code (RNNoise) count too, and counts
// every allocation made while counting is switched on. It has its own executable because the
// replacements are process-wide.

#include "NodeTestSupport.h"
#include "NoiseFilterNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> newCalls{0};
std::atomic<std::size_t> mallocCalls{0};

void* allocateOrThrow(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) newCalls.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    if (counting.load(std::memory_order_relaxed)) newCalls.fetch_add(1);
    const std::size_t align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
    throw std::bad_alloc();
}

}  // namespace

extern "C" {
// glibc's own allocator entry points; the interposed functions below forward to them.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size) noexcept {
    if (counting.load(std::memory_order_relaxed)) mallocCalls.fetch_add(1);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    if (counting.load(std::memory_order_relaxed)) mallocCalls.fetch_add(1);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
    if (counting.load(std::memory_order_relaxed)) mallocCalls.fetch_add(1);
    return __libc_realloc(pointer, size);
}
void free(void* pointer) noexcept {
    __libc_free(pointer);
}
}

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void operator delete(void* pointer) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    std::free(pointer);
}

namespace sonoloom::extensions::rnnoise::test {
namespace {

// Counts the allocations made while it lives.
class AllocationCounter {
public:
    AllocationCounter() {
        newCalls.store(0);
        mallocCalls.store(0);
        counting.store(true);
    }
    ~AllocationCounter() { counting.store(false); }
    std::size_t newCount() const { return newCalls.load(); }
    std::size_t mallocCount() const { return mallocCalls.load(); }
};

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
    const std::vector<std::int16_t> signal = makeSpeechLikeSignal(kBlocks, 17, 10, 20);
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
