#pragma once

#include <cstddef>

namespace quillvane::tests
{

// A test program that compiles tests/support/AllocationProbe.cpp replaces the global operator
// new and delete with plain malloc and free plus their records (a program may hold only one such replacement,
// so every suite that watches allocations shares this one).

// Counts the global operator new and operator delete calls made by the current thread while an
// instance lives, so a test can show that a function meant for the audio thread neither allocates
// nor frees (dropping the last reference to a shared object shows up as a delete).
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    [[nodiscard]] std::size_t allocations() const noexcept;
    // Deletes of non-null pointers.
    [[nodiscard]] std::size_t deletes() const noexcept;
};

// The largest single allocation, on any thread, since the last reset: a reader that sizes a list
// or buffer from what its input claims, rather than from what it holds, shows up here.
void resetLargestAllocation() noexcept;
[[nodiscard]] std::size_t largestAllocation() noexcept;

// Blocks from the global operator new not yet deleted, on every thread: a count that returns to
// the same number after repeating some work shows that the work leaks nothing (measured against
// a warmed-up baseline, since libraries fill their caches on first use).
[[nodiscard]] std::ptrdiff_t liveAllocations() noexcept;

} // namespace quillvane::tests
