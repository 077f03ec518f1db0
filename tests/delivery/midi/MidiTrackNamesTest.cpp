/*
 * Tests sanitizeMidiTrackName, which replaces NUL and ill-formed UTF-8 bytes with U+FFFD and trims
 * the result to the byte limit, and tests shortenUtf8ToByteLimit on its own. Both add messages to
 * a std::set, so a message raised many times appears once.
 */
#include "delivery/midi/MidiTrackNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

const std::string nulMessage =
    "NUL bytes in MIDI track names were replaced with the Unicode replacement character.";
const std::string byteMessage =
    "Non-UTF-8 MIDI track-name bytes were replaced with the Unicode replacement character.";
const std::string shortenedMessage =
    "MIDI track names were shortened to fit the project's 64 KiB text limit.";

TEST(MidiTrackNames, ReplacesNulAndIllFormedBytesOneByOne)
{
    struct Case
    {
        std::string bytes;
        std::string name;
        std::set<std::string> messages;
    };
    // Valid UTF-8, including a four-byte character, comes through unchanged with no message.
    const Case cases[] = {
        { std::string("Bass\0Line\xFF", 10),
          "Bass\xEF\xBF\xBDLine\xEF\xBF\xBD",
          { nulMessage, byteMessage } },
        { "Caf\xC3\xA9 \xF0\x9F\x8E\xB9", "Caf\xC3\xA9 \xF0\x9F\x8E\xB9", {} },
        // An overlong form, a surrogate and a truncated sequence: one replacement per byte.
        { "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", { byteMessage } },
        { "a\xED\xA0\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", { byteMessage } },
        { "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", { byteMessage } },
        { "", "", {} },
    };
    for (const auto& item : cases)
    {
        std::set<std::string> messages;
        EXPECT_EQ(sanitizeMidiTrackName(item.bytes, messages), item.name) << item.bytes;
        EXPECT_EQ(messages, item.messages) << item.bytes;
    }
}

TEST(MidiTrackNames, ReplacementsThatGrowPastTheLimitAreShortened)
{
    // Each bad byte becomes three: 30,000 of them make 90,000 bytes, cut to whole characters.
    std::set<std::string> messages;
    const auto name = sanitizeMidiTrackName(std::string(30'000, '\xFF'), messages);
    // 65,535 bytes is 21,845 whole three-byte replacements, the most that fit in 65,536 bytes.
    EXPECT_EQ(name.size(), 65'535u);
    EXPECT_EQ(messages, (std::set<std::string> { byteMessage, shortenedMessage }));
}

TEST(MidiTrackNames, ShorteningKeepsWholeCharacters)
{
    struct Case
    {
        std::string text;
        std::size_t limit;
        std::string kept;
        bool shortened;
    };
    const Case cases[] = {
        { "abc", 3, "abc", false },
        { "abcd", 3, "abc", true },
        { "ab\xE2\x82\xAC", 4, "ab", true }, // the euro sign does not fit whole
        { "ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC", false },
        { "a\xFF"
          "bcdef",
          4, "a", true }, // the walk stops at an ill-formed byte
        { "abc", 0, "", true },
    };
    for (const auto& item : cases)
    {
        std::set<std::string> messages;
        EXPECT_EQ(shortenUtf8ToByteLimit(item.text, item.limit, messages), item.kept) << item.text;
        EXPECT_EQ(messages.count(shortenedMessage), item.shortened ? 1u : 0u) << item.text;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
