/*
 * Checks isValidUtf8, utf8SequenceLength and appendUtf8 over every code point up to 0x10FFFF
 * against the local reference encoder. It then tests a table of ill-formed sequences and several
 * positions inside one mixed string.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quillvane::platform
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a string from integer byte values, so bytes above 0x7F can be written as plain numbers.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

// A reference shortest-form encoder with no checks; it also encodes surrogates so the tests can
// see them refused. For 0xE9, which is below 0x800, it gives two bytes: 0xC0 | 3 = 0xC3 and 0x80 |
// 0x29 = 0xA9.
std::string encode(std::uint32_t codePoint)
{
    if (codePoint < 0x80)
        return bytes({ int(codePoint) });
    if (codePoint < 0x800)
        return bytes({ int(0xC0 | (codePoint >> 6)), int(0x80 | (codePoint & 0x3F)) });
    if (codePoint < 0x10000)
        return bytes({ int(0xE0 | (codePoint >> 12)), int(0x80 | ((codePoint >> 6) & 0x3F)),
                       int(0x80 | (codePoint & 0x3F)) });
    return bytes({ int(0xF0 | (codePoint >> 18)), int(0x80 | ((codePoint >> 12) & 0x3F)),
                   int(0x80 | ((codePoint >> 6) & 0x3F)), int(0x80 | (codePoint & 0x3F)) });
}

TEST(Utf8, AcceptsEveryScalarValueAndRefusesEverySurrogate)
{
    for (std::uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint)
    {
        const std::string text = encode(codePoint);
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        ASSERT_EQ(isValidUtf8(text), !surrogate) << std::hex << codePoint;
        // A valid scalar value gives its full encoded length from position 0; a surrogate gives 0.
        ASSERT_EQ(utf8SequenceLength(text, 0), surrogate ? 0u : text.size()) << std::hex << codePoint;
    }
}

TEST(Utf8, AppendsTheShortestFormOfEveryScalarValue)
{
    std::string out = "x";
    for (std::uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint)
    {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            continue;
        // Cutting back to the leading x each round checks that appendUtf8 adds after the existing
        // text.
        out.resize(1);
        appendUtf8(out, codePoint);
        ASSERT_EQ(out.substr(1), encode(codePoint)) << std::hex << codePoint;
        ASSERT_EQ(out[0], 'x') << "appends, keeping what was there";
    }
}

TEST(Utf8, RefusesIllFormedSequences)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Each row breaks one rule: an overlong form, a surrogate, a value past 0x10FFFF, a lead byte
    // that can never start a sequence, or a stray or missing continuation byte.
    const Case cases[] = {
        { "overlong NUL", bytes({ 0xC0, 0x80 }) },
        { "overlong two-byte lead C1", bytes({ 0xC1, 0xBF }) },
        { "overlong three-byte", bytes({ 0xE0, 0x80, 0x80 }) },
        { "overlong three-byte top", bytes({ 0xE0, 0x9F, 0xBF }) },
        { "overlong four-byte", bytes({ 0xF0, 0x8F, 0xBF, 0xBF }) },
        { "surrogate D800", bytes({ 0xED, 0xA0, 0x80 }) },
        { "surrogate DFFF", bytes({ 0xED, 0xBF, 0xBF }) },
        { "above 10FFFF", bytes({ 0xF4, 0x90, 0x80, 0x80 }) },
        { "lead F5", bytes({ 0xF5, 0x80, 0x80, 0x80 }) },
        { "lead FF", bytes({ 0xFF }) },
        { "lone continuation", bytes({ 0x80 }) },
        { "truncated two-byte", bytes({ 0x41, 0xC3 }) },
        { "truncated three-byte", bytes({ 0xE2, 0x82 }) },
        { "truncated four-byte", bytes({ 0xF0, 0x9F, 0x8E }) },
        { "bad third byte", bytes({ 0xE2, 0x82, 0x41 }) },
        { "bad fourth byte", bytes({ 0xF0, 0x9F, 0x8E, 0xC0 }) },
        { "valid then broken", "ok" + bytes({ 0xC3, 0xA9, 0xC3, 0x28 }) },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(isValidUtf8(c.text)) << c.what;
}

TEST(Utf8, SequenceLengthAtPositions)
{
    const std::string text =
        "A" + bytes({ 0xC3, 0xA9 }) + bytes({ 0xF0, 0x9F, 0x8E, 0xB5 }) + bytes({ 0xE2, 0x82 });
    EXPECT_EQ(utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(utf8SequenceLength(text, 1), 2u);
    // Offset 2 is the second byte of the two-byte sequence, so no sequence starts there.
    EXPECT_EQ(utf8SequenceLength(text, 2), 0u) << "continuation byte";
    EXPECT_EQ(utf8SequenceLength(text, 3), 4u);
    // Offsets 7 and 8 hold a three-byte lead with only one continuation byte, which is a truncated
    // sequence.
    EXPECT_EQ(utf8SequenceLength(text, 7), 0u) << "E2 82 at the end";
    EXPECT_EQ(utf8SequenceLength(text, text.size()), 0u);
    EXPECT_TRUE(isValidUtf8(""));
    // The explicit length 3 keeps the embedded NUL inside the view.
    EXPECT_TRUE(isValidUtf8(std::string_view("a\0b", 3))) << "NUL is well-formed UTF-8";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::platform
