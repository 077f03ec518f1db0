/*
 * Checks and writes UTF-8 by Unicode's well-formedness table. utf8SequenceLength classifies the
 * lead byte, narrows the allowed second byte for the special leads, and requires continuation
 * bytes after it. isValidUtf8 walks a text with it, stepping over ASCII directly. appendUtf8
 * encodes one code point in 1 to 4 bytes.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace quillvane::platform
{
namespace
{

constexpr bool isContinuation(std::uint8_t byte) noexcept
{
    // A continuation byte has the form 10xxxxxx, that is 0x80 to 0xBF.
    return (byte & 0xC0u) == 0x80u;
}

} // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t position) noexcept
{
    if (position >= text.size())
        return 0;

    const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[position + i]); };
    const std::uint8_t lead = byteAt(0);
    if (lead < 0x80u)
        return 1;

    std::size_t length = 0;
    // The second byte's range narrows for the lead bytes that would otherwise admit overlong
    // forms (E0, F0), surrogates (ED) or code points past U+10FFFF (F4).
    std::uint8_t secondLow = 0x80u;
    std::uint8_t secondHigh = 0xBFu;
    // C0 and C1 would only start overlong forms of ASCII. They, 0x80 to 0xC1 and F5 to FF all fall
    // to the final else and give 0.
    if (lead >= 0xC2u && lead <= 0xDFu)
        length = 2;
    else if (lead >= 0xE0u && lead <= 0xEFu)
    {
        length = 3;
        if (lead == 0xE0u)
            secondLow = 0xA0u;
        else if (lead == 0xEDu)
            secondHigh = 0x9Fu;
    }
    else if (lead >= 0xF0u && lead <= 0xF4u)
    {
        length = 4;
        if (lead == 0xF0u)
            secondLow = 0x90u;
        else if (lead == 0xF4u)
            secondHigh = 0x8Fu;
    }
    else
        return 0;

    // Checked before any later byte is read, so byteAt never goes past the end.
    if (text.size() - position < length)
        return 0;
    const std::uint8_t second = byteAt(1);
    if (second < secondLow || second > secondHigh)
        return 0;
    // The second byte was already range-checked, so the continuation test starts at the third
    // byte.
    for (std::size_t i = 2; i < length; ++i)
        if (!isContinuation(byteAt(i)))
            return 0;
    return length;
}

bool isValidUtf8(std::string_view text) noexcept
{
    std::size_t position = 0;
    while (position < text.size())
    {
        // ASCII runs are the common case in project texts; skip them without the table.
        if (static_cast<std::uint8_t>(text[position]) < 0x80u)
        {
            ++position;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, position);
        if (length == 0)
            return false;
        // Advances over the whole sequence; for example, "é" as C3 A9 moves position by 2.
        position += length;
    }
    return true;
}

void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out.push_back(static_cast<char>(codePoint));
    }
    else if (codePoint < 0x800)
    {
        // For U+00E9: 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        // For U+20AC: E2, 82, AC.
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        // Everything from U+10000 up takes four bytes; for example, U+1F600 gives F0 9F 98 80.
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace quillvane::platform
