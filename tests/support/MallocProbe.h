#pragma once

#include <cstddef>

namespace quillvane::tests
{

// A test program that compiles tests/support/MallocProbe.cpp interposes the C allocator's
// malloc, calloc and realloc (forwarding to the C library's own), so code that allocates
// through C libraries is seen too, not only operator new.

// Counts malloc, calloc and realloc calls made by the current thread while an instance lives.
class MallocCounter
{
public:
    MallocCounter() noexcept;
    ~MallocCounter();
    MallocCounter(const MallocCounter&) = delete;
    MallocCounter& operator=(const MallocCounter&) = delete;

    [[nodiscard]] std::size_t allocations() const noexcept;
};

} // namespace quillvane::tests
