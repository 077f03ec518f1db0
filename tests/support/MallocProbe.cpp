#include "support/MallocProbe.h"

#include <cstddef>

extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* memory, std::size_t size);
}

namespace
{

// Initial-exec thread-locals live in the program's static TLS block, so touching them inside
// malloc never allocates.
__attribute__((tls_model("initial-exec"))) thread_local bool counting = false;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t counted = 0;

void note() noexcept
{
    if (counting)
        ++counted;
}

} // namespace

// The C library's allocator under its own names, counted on the way through. free and the
// aligned forms stay the library's: the memory comes from the same allocator either way.
extern "C" void* malloc(std::size_t size)
{
    note();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* memory, std::size_t size)
{
    note();
    return __libc_realloc(memory, size);
}

namespace quillvane::tests
{

MallocCounter::MallocCounter() noexcept
{
    counted = 0;
    counting = true;
}

MallocCounter::~MallocCounter()
{
    counting = false;
}

std::size_t MallocCounter::allocations() const noexcept
{
    return counted;
}

} // namespace quillvane::tests
