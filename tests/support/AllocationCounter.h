#pragma once

#include <cstddef>

namespace sonoloom::test {

// Counts the heap allocations that the whole process makes while it lives. AllocationCounter.cpp
// replaces the global operator new and delete and interposes malloc, calloc and realloc, so that
// allocations from C code (RNNoise) count too; a program that links it has these replacements
// process-wide, and sanitizer builds, which bring their own allocator, must not link it.
class AllocationCounter {
public:
    AllocationCounter();

    // Calls of any operator new since construction.
    std::size_t newCount() const;
    // Calls of malloc, calloc and realloc since construction; operator new's own malloc included.
    std::size_t mallocCount() const;

private:
    std::size_t newAtStart;
    std::size_t mallocAtStart;
};

}  // namespace sonoloom::test
