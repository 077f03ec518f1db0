/*
 * Backs ZeroedPages with an anonymous private mapping rounded up to whole pages. The mapping is
 * released by munmap on destruction or when a move assignment replaces it, and moves leave the
 * source empty. makeWritable extends a page-rounded writable prefix: it asks the kernel to
 * populate the new range where MADV_POPULATE_WRITE exists, and otherwise, or when that call fails,
 * touches one byte per page.
 */
#include "platform/ZeroedArray.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace quillvane::platform
{
namespace
{

std::size_t pageSize() noexcept
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t roundUpToPages(std::size_t bytes) noexcept
{
    const std::size_t page = pageSize();
    // With 4096-byte pages, 5000 bytes become (5000 + 4095) / 4096 * 4096 = 8192.
    return (bytes + page - 1) / page * page;
}

} // namespace

ZeroedPages::ZeroedPages(std::size_t bytes)
{
    if (bytes == 0)
        return;
    // Refuses sizes whose rounding would overflow size_t and wrap around to a tiny mapping.
    if (bytes > static_cast<std::size_t>(-1) - pageSize())
        throw std::bad_alloc();
    const std::size_t rounded = roundUpToPages(bytes);
    void* mapped = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    base = mapped;
    mappedBytes = rounded;
}

ZeroedPages::~ZeroedPages()
{
    release();
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : base(std::exchange(other.base, nullptr))
    , mappedBytes(std::exchange(other.mappedBytes, 0))
    , writableBytes(std::exchange(other.writableBytes, 0))
{
}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept
{
    if (this != &other)
    {
        release();
        base = std::exchange(other.base, nullptr);
        mappedBytes = std::exchange(other.mappedBytes, 0);
        writableBytes = std::exchange(other.writableBytes, 0);
    }
    return *this;
}

void ZeroedPages::release() noexcept
{
    if (base != nullptr)
        ::munmap(base, mappedBytes);
    base = nullptr;
    mappedBytes = 0;
    writableBytes = 0;
}

void ZeroedPages::makeWritable(std::size_t bytes) noexcept
{
    // Clamped to the mapping, so a larger request never touches past its end. A request at or
    // below the current prefix returns at once.
    const std::size_t wanted = std::min(mappedBytes, roundUpToPages(bytes));
    if (wanted <= writableBytes)
        return;
    char* const start = static_cast<char*>(base) + writableBytes;
#ifdef MADV_POPULATE_WRITE
    if (::madvise(start, wanted - writableBytes, MADV_POPULATE_WRITE) == 0)
    {
        writableBytes = wanted;
        return;
    }
#endif
    // Each new page gets one volatile read and write-back, which the compiler cannot remove. The
    // byte's value is unchanged.
    for (std::size_t offset = 0; offset < wanted - writableBytes; offset += pageSize())
    {
        volatile char* const byte = start + offset;
        *byte = *byte;
    }
    writableBytes = wanted;
}

} // namespace quillvane::platform
