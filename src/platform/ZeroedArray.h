#pragma once

#include <cstddef>
#include <type_traits>

namespace quillvane::platform
{

// Memory that starts as zeros without the cost of writing them: the pages come from an anonymous
// mapping, which the kernel hands out already cleared when first touched. Reserving it costs the
// same for a kilobyte or for many megabytes, so an engine can reserve the most it could ever need
// and pay only for what it uses.
//
// A realtime thread must not take the page faults that first touches cause, so the owner calls
// makeWritable for the part it is about to hand to such a thread. Only the pages past the part
// already made writable are touched, and they are populated in place, never changing what they
// hold; an owner that hands out only what it made writable has never shared those pages, so this
// is safe while other threads use the earlier part (also where the system cannot populate in
// place and each new page is touched by reading and writing back one byte).
class ZeroedPages
{
public:
    ZeroedPages() noexcept = default;
    // Throws std::bad_alloc when the address space cannot be had.
    explicit ZeroedPages(std::size_t bytes);
    ~ZeroedPages();
    ZeroedPages(ZeroedPages&& other) noexcept;
    ZeroedPages& operator=(ZeroedPages&& other) noexcept;
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    [[nodiscard]] void* data() const noexcept { return base; }
    // Makes the first `bytes` (clamped to the mapping) resident and writable.
    void makeWritable(std::size_t bytes) noexcept;

private:
    void release() noexcept;

    void* base = nullptr;
    std::size_t mappedBytes = 0;
    std::size_t writableBytes = 0; // a prefix already made writable
};

// An array of `T` whose elements start as all-zero bytes (which must be a valid value of T).
template <typename T>
class ZeroedArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the elements are never constructed or destroyed, only zeroed and copied");

public:
    ZeroedArray() noexcept = default;
    explicit ZeroedArray(std::size_t count)
        : pages(count * sizeof(T))
        , elements(count)
    {
    }
    ZeroedArray(ZeroedArray&& other) noexcept
        : pages(static_cast<ZeroedPages&&>(other.pages))
        , elements(other.elements)
    {
        other.elements = 0;
    }
    ZeroedArray& operator=(ZeroedArray&& other) noexcept
    {
        if (this != &other)
        {
            pages = static_cast<ZeroedPages&&>(other.pages);
            elements = other.elements;
            other.elements = 0;
        }
        return *this;
    }

    [[nodiscard]] T* data() noexcept { return static_cast<T*>(pages.data()); }
    [[nodiscard]] const T* data() const noexcept { return static_cast<const T*>(pages.data()); }
    [[nodiscard]] std::size_t size() const noexcept { return elements; }
    [[nodiscard]] bool empty() const noexcept { return elements == 0; }
    [[nodiscard]] T& operator[](std::size_t index) noexcept { return data()[index]; }
    [[nodiscard]] const T& operator[](std::size_t index) const noexcept { return data()[index]; }
    [[nodiscard]] T* begin() noexcept { return data(); }
    [[nodiscard]] T* end() noexcept { return data() + elements; }

    // Makes the first `count` elements resident and writable (see ZeroedPages).
    void makeWritable(std::size_t count) noexcept
    {
        pages.makeWritable((count < elements ? count : elements) * sizeof(T));
    }

private:
    ZeroedPages pages;
    std::size_t elements = 0;
};

} // namespace quillvane::platform
