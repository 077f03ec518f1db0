/*
 * Replaces the global operator new and delete with malloc and free plus three records: per-thread
 * counts of allocations and non-null deletes, taken only while an AllocationCounter has set the
 * thread's flag; the largest size requested on any thread; and the number of blocks not yet freed.
 */
#include "support/AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

thread_local bool counting = false;
thread_local std::size_t counted = 0;
thread_local std::size_t deleted = 0;
std::atomic<std::size_t> largest { 0 };
std::atomic<std::ptrdiff_t> live { 0 };

void* allocate(std::size_t size)
{
    if (counting)
        ++counted;
    // Raises largest without a lock: a failed compare_exchange_weak reloads seen, and the loop
    // stops once seen is at least size, so with seen at 100 a request of 64 stores nothing while
    // one of 200 stores 200 unless another thread went higher first.
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed))
    {
    }
    // malloc may return null for size 0, so a zero-size new asks for one byte and is not taken for
    // a failure.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
    {
        live.fetch_add(1, std::memory_order_relaxed);
        return memory;
    }
    throw std::bad_alloc();
}

void release(void* memory) noexcept
{
    if (memory == nullptr)
        return;
    if (counting)
        ++deleted;
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(memory);
}

} // namespace

// The replaceable global allocation functions of the test program: plain malloc and free, plus
// the records. The aligned and nothrow forms fall back to these or to the library's own.
void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* memory) noexcept
{
    release(memory);
}

void operator delete[](void* memory) noexcept
{
    release(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    release(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    release(memory);
}

namespace quillvane::tests
{

AllocationCounter::AllocationCounter() noexcept
{
    counted = 0;
    deleted = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

std::size_t AllocationCounter::allocations() const noexcept
{
    return counted;
}

std::size_t AllocationCounter::deletes() const noexcept
{
    return deleted;
}

void resetLargestAllocation() noexcept
{
    largest.store(0, std::memory_order_relaxed);
}

std::size_t largestAllocation() noexcept
{
    return largest.load(std::memory_order_relaxed);
}

std::ptrdiff_t liveAllocations() noexcept
{
    return live.load(std::memory_order_relaxed);
}

} // namespace quillvane::tests
