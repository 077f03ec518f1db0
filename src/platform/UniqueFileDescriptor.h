#pragma once

#include <unistd.h>

#include <utility>

namespace quillvane::platform
{

// Owns one descriptor and closes it at the end of its scope (errors ignored there). A writer
// that must know whether its data reached the file calls close() itself and checks the result.
class UniqueFileDescriptor
{
public:
    UniqueFileDescriptor() noexcept = default;
    explicit UniqueFileDescriptor(int value) noexcept
        : descriptor(value)
    {
    }
    UniqueFileDescriptor(const UniqueFileDescriptor&) = delete;
    UniqueFileDescriptor& operator=(const UniqueFileDescriptor&) = delete;
    ~UniqueFileDescriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    [[nodiscard]] int get() const noexcept { return descriptor; }
    [[nodiscard]] bool isOpen() const noexcept { return descriptor >= 0; }

    // Closes the descriptor held (if any) and takes `value` in its place.
    void reset(int value) noexcept
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = value;
    }

    // Closes now: close(2)'s result, -1 with errno on failure. The descriptor is released either
    // way (an interrupted close has still released it on Linux), so nothing is left to close.
    [[nodiscard]] int close() noexcept { return ::close(std::exchange(descriptor, -1)); }

private:
    int descriptor = -1;
};

} // namespace quillvane::platform
