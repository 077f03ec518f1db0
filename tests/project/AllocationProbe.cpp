/*
 * Replaces the global operator new and delete families so that each allocation goes through malloc
 * and the largest size requested is kept in one atomic. The two functions at the end let a test
 * reset that maximum before a step and read it afterwards.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<std::size_t> largest { 0 };

void* allocate(std::size_t size)
{
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen, so the loop ends once another thread has
    // stored a size at least as large or this one stores its own; the maximum never decreases.
    // Relaxed order is enough because only the value matters.
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed))
    {
    }
    // A zero-byte request asks malloc for one byte, so new(0) still gets its own pointer instead
    // of a possible null that would throw.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// Every delete form frees with free to match the malloc above; the sized forms ignore the size.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace quillvane::test
{

// Call before the measured step; allocations made earlier would otherwise set the maximum.
void resetLargestAllocation() noexcept
{
    largest.store(0, std::memory_order_relaxed);
}

std::size_t largestAllocation() noexcept
{
    return largest.load(std::memory_order_relaxed);
}

} // namespace quillvane::test
