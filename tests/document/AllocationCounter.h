#pragma once

#include <cstddef>

namespace quillvane::tests
{

// Counts the global operator new calls made by the current thread while an instance lives, so a
// test can show that a function meant for the audio thread allocates nothing.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    [[nodiscard]] std::size_t allocations() const noexcept;
};

} // namespace quillvane::tests
