/*
 * Builds a random version-4 UUID string from 16 random bytes, setting the version and variant bits
 * and writing each byte as two lower-case hex digits.
 */
#include "platform/RandomUuid.h"

#include "platform/SecureRandom.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace quillvane::platform
{

std::string randomUuidText()
{
    std::array<std::byte, 16> bytes {};
    // Thrown with errno as it stands after the failed fill.
    if (!fillRandomBytes(bytes))
        throw std::system_error(errno, std::generic_category(), "getrandom");
    bytes[6] = (bytes[6] & std::byte { 0x0f }) | std::byte { 0x40 }; // version 4
    bytes[8] = (bytes[8] & std::byte { 0x3f }) | std::byte { 0x80 }; // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 put them at positions 8, 13, 18 and 23: 16 bytes make
        // 32 digits plus 4 dashes, 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        const auto value = std::to_integer<unsigned>(bytes[i]);
        text.push_back(digits[value >> 4]);
        text.push_back(digits[value & 0x0f]);
    }
    return text;
}

} // namespace quillvane::platform
