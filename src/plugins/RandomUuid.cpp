/*
 * Draws 16 random bytes, forces the UUID version and variant bits, and writes each byte as two
 * lowercase hex digits, high nibble first.
 */
#include "plugins/RandomUuid.h"

#include "platform/SecureRandom.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillvane
{

bool randomUuidHex(std::string& hex)
{
    std::array<std::byte, 16> bytes {};
    if (!platform::fillRandomBytes(bytes))
        return false;
    // As a result, the 13th hex digit is always 4, and the 17th is always one of 8, 9, a or b.
    bytes[6] = (bytes[6] & std::byte { 0x0f }) | std::byte { 0x40 }; // version 4
    bytes[8] = (bytes[8] & std::byte { 0x3f }) | std::byte { 0x80 }; // RFC 4122 variant
    static constexpr char digits[] = "0123456789abcdef";
    hex.clear();
    for (std::byte b : bytes)
    {
        const auto value = std::to_integer<std::uint8_t>(b);
        hex += digits[value >> 4];
        hex += digits[value & 0x0f];
    }
    return true;
}

} // namespace quillvane
