/*
 * Tests checkProjectText, which refuses a text first for length, then for NUL bytes, then for
 * invalid UTF-8, along with the shared UTF-8 sequence-length rule and the throwing helpers. Local
 * helpers build strings from raw byte values and turn a refusal into its message, with an empty
 * string for acceptance, so each table row holds both outcomes in one field.
 */
#include "project/text/ProjectTextChecks.h"

#include "project/packages/RuntimeErrors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a string from byte values so that invalid UTF-8 and NUL bytes can be written without
// string-literal escapes.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (const int value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

// Gives an empty string when the text is accepted, otherwise the message of the runtime_error
// thrown.
std::string failureOf(std::string_view text, std::uint64_t limit)
{
    try
    {
        checkProjectText(text, limit);
        return {};
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
}

constexpr const char* invalidUtf8 = "Project text must contain valid UTF-8.";

TEST(CheckProjectText, AppliesLengthThenNulThenUtf8)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::uint64_t limit;
        std::string expected;
    };
    // Each failing row breaks more than one rule, and the expected message names the earliest in
    // the order length, NUL, UTF-8; for example "ab\0de" is five bytes against a limit of 4, so
    // length wins over the NUL.
    const Case cases[] = {
        { "empty", "", 0, "" },
        { "e acute", bytes({ 0xC3, 0xA9 }), 65536, "" },
        { "exactly the limit", "abcd", 4, "" },
        { "one byte over", "abcde", 4, "A project text field exceeds its 4 byte limit." },
        { "length before NUL", std::string("ab\0de", 5), 4,
          "A project text field exceeds its 4 byte limit." },
        { "length before UTF-8", bytes({ 0xC0, 0x80, 0x41 }), 2,
          "A project text field exceeds its 2 byte limit." },
        { "NUL", std::string("a\0b", 3), 128, "Project text cannot contain NUL bytes." },
        { "NUL before UTF-8", bytes({ 0xFF, 0x00 }), 128, "Project text cannot contain NUL bytes." },
        { "overlong", bytes({ 0xC0, 0x80 }), 128, invalidUtf8 },
        { "overlong three-byte", bytes({ 0xE0, 0x80, 0x80 }), 128, invalidUtf8 },
        { "surrogate", bytes({ 0xED, 0xA0, 0x80 }), 128, invalidUtf8 },
        { "above 10FFFF", bytes({ 0xF4, 0x90, 0x80, 0x80 }), 128, invalidUtf8 },
        { "lead F5", bytes({ 0xF5, 0x80, 0x80, 0x80 }), 128, invalidUtf8 },
        { "lone continuation", bytes({ 0x80 }), 128, invalidUtf8 },
        { "truncated at the end", "name" + bytes({ 0xC3 }), 128, invalidUtf8 },
        { "large limit", "x", 1048576, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.text, c.limit), c.expected) << c.what;
}

TEST(CheckProjectText, SequenceLengthIsTheSharedRule)
{
    // Bytes: 'A' at 0, a two-byte letter at 1–2, a four-byte sequence at 3–6, and at 7–8 the first
    // two bytes of a three-byte sequence cut off by the end.
    const std::string text = "A" + bytes({ 0xC3, 0xA9, 0xF0, 0x9F, 0x8E, 0xB5, 0xE2, 0x82 });
    EXPECT_EQ(utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(utf8SequenceLength(text, 1), 2u);
    // Offset 2 is a continuation byte, where no sequence starts, so the length is 0.
    EXPECT_EQ(utf8SequenceLength(text, 2), 0u);
    EXPECT_EQ(utf8SequenceLength(text, 3), 4u);
    // The three-byte sequence at 7 lacks its last byte, so it counts as invalid and gives 0.
    EXPECT_EQ(utf8SequenceLength(text, 7), 0u);
}

TEST(RequireOrThrow, ThrowsTheMessageOnlyWhenFalse)
{
    EXPECT_NO_THROW(requireOrThrow(true, "unused"));
    try
    {
        // The message is only composed at the call; the exception must carry it unchanged.
        requireOrThrow(false, std::string("Damaged project: ") + "bad record.");
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Damaged project: bad record.");
    }
    EXPECT_THROW(throwRuntimeError("x"), std::runtime_error);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
