#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace quillvane
{

// The one transfer buffer through which media is copied, hashed and written: 1 MiB, aligned to
// 32 bytes for the vectorised hash and copy loops, zero-filled so no stale memory reaches a
// file should a caller write more than it filled.
class AlignedMediaBuffer
{
public:
    static constexpr std::uint64_t size = 1024 * 1024;

    AlignedMediaBuffer()
        : bytes(static_cast<unsigned char*>(::operator new (size, std::align_val_t { alignment })))
    {
        std::memset(bytes, 0, size);
    }
    AlignedMediaBuffer(const AlignedMediaBuffer&) = delete;
    AlignedMediaBuffer& operator=(const AlignedMediaBuffer&) = delete;
    ~AlignedMediaBuffer() { ::operator delete (bytes, std::align_val_t { alignment }); }

    [[nodiscard]] unsigned char* data() const noexcept { return bytes; }

private:
    static constexpr std::size_t alignment = 32;

    unsigned char* bytes;
};

} // namespace quillvane
