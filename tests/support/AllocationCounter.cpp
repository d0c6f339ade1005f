/*
 * Counts heap allocations for the whole process by defining the C allocation functions and every
 * global operator new and delete. malloc, calloc and realloc each bump one counter and forward to
 * glibc's __libc_ functions. Each operator new bumps a second counter and then allocates through
 * that same interposed malloc or through aligned_alloc. Every delete ends in free.
 * AllocationCounter records both totals when it is constructed and reports how far they have grown
 * since, including allocations made on every other thread.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Increments are relaxed because only the totals matter, not how they are ordered against other
// memory.
std::atomic<std::size_t> newCalls{0};
std::atomic<std::size_t> mallocCalls{0};

void* allocateOrThrow(std::size_t size) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request becomes one byte, so new still returns a distinct non-null pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    const std::size_t align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: size 100 at alignment 64
    // becomes 128, and size 0 becomes 64.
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
    mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
    mallocCalls.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
// Not counted: the counters track allocations only.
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
// Turns the throwing path's bad_alloc into nullptr; the call is still counted.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocateOrThrow(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Forwards to the nothrow single-object form, so each call counts once.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
// Every delete form ends in free, which releases memory from both malloc and aligned_alloc; the
// size and alignment arguments of the other forms go unused.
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

namespace sonoloom::test {

// Snapshots both counters; newCount and mallocCount return the growth from these values.
AllocationCounter::AllocationCounter()
    : newAtStart(newCalls.load()), mallocAtStart(mallocCalls.load()) {}

std::size_t AllocationCounter::newCount() const {
    return newCalls.load() - newAtStart;
}

std::size_t AllocationCounter::mallocCount() const {
    return mallocCalls.load() - mallocAtStart;
}

}  // namespace sonoloom::test
