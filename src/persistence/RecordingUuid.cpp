/*
 * Produces random version-4 UUID strings. Each thread has its own 64-bit Mersenne Twister, seeded
 * once through a seed sequence. Each call draws sixteen bytes, stamps the version and variant
 * bits, and prints them as lower-case hex with four hyphens.
 */
#include "persistence/RecordingUuid.h"

#include <array>
#include <cstdint>
#include <random>

namespace quillvane::persistence_detail
{

namespace
{
std::mt19937_64 seededGenerator()
{
    std::random_device device;
    std::array<std::uint32_t, 8> words {};
    for (auto& word : words)
        word = device();
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937_64(seed);
}
} // namespace

std::string randomUuidText()
{
    // The generator is seeded on each thread's first call, so threads share no generator state and
    // need no lock.
    thread_local std::mt19937_64 generator = seededGenerator();
    std::array<std::uint8_t, 16> bytes {};
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(generator() & 0xFFu);
    // This forces the high nibble of byte 6 to 4 and the top two bits of byte 8 to 10. For
    // example, 0xD3 in byte 6 becomes 0x43.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0Fu) | 0x40u);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3Fu) | 0x80u);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0Fu]);
    }
    return text;
}

} // namespace quillvane::persistence_detail
