/*
 * Fills caller buffers from the kernel generator through getrandom(2). Raw bytes come from a loop
 * that resumes after short reads and EINTR. Alphanumeric text is drawn in batches of at most 64
 * random bytes, and each byte is mapped into a 62-character alphabet.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace quillvane::platform
{

bool fillRandomBytes(std::span<std::byte> out) noexcept
{
    std::size_t filled = 0;
    while (filled < out.size())
    {
        // getrandom may return fewer bytes than asked, so each call only asks for the part still
        // unfilled. With flags 0 it waits until the kernel pool is ready instead of failing.
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

bool fillRandomAlphanumeric(std::span<char> out) noexcept
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static_assert(sizeof(alphabet) - 1 == 62);

    std::array<std::byte, 64> bytes {};
    std::size_t done = 0;
    while (done < out.size())
    {
        // A 6-character suffix takes one 6-byte draw. 100 characters take 64 and then 36.
        const std::size_t count = std::min(bytes.size(), out.size() - done);
        if (!fillRandomBytes(std::span(bytes.data(), count)))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            out[done + i] = alphabet[std::to_integer<std::uint8_t>(bytes[i]) % 62];
        done += count;
    }
    return true;
}

} // namespace quillvane::platform
