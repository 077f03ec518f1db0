/*
 * Checks that the recording JSON writer emits compact text with members in byte order of their
 * names and escapes only what it must. Every document ends with one line feed, and the byte limit
 * counts that line feed. The text the writer produces reads back through the reader to an equal
 * value.
 */
#include "recording/RecordingJsonWriter.h"
#include "recording/RecordingJsonReader.h"
#include "recording/RecordingStateError.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Writes value under a 1 MiB limit unless another limit is given.
std::string written(const RecordingJsonValue& value, std::size_t limit = 1 << 20)
{
    RecordingJsonWriter writer(limit);
    return finishRecordingJson(writer, value);
}

TEST(RecordingJsonWriter, EscapesOnlyQuoteBackslashAndControlBytes)
{
    EXPECT_EQ(written("a\"b\\\n"), "\"a\\\"b\\\\\\u000a\"\n");
    EXPECT_EQ(written("a\"b\\\n").size(), 14u + 1u);
    EXPECT_EQ(written(std::string("\t\x1F\x7F/\xC3\xA9", 6)), "\"\\u0009\\u001f\x7F/\xC3\xA9\"\n");
    EXPECT_EQ(written(std::string(1, '\0')), "\"\\u0000\"\n");
}

TEST(RecordingJsonWriter, WritesCompactSortedDocuments)
{
    RecordingJsonValue::Object object;
    object.emplace("b", std::uint64_t { 0 });
    object.emplace("a",
                   RecordingJsonValue::Array { nullptr, true, false, std::uint64_t { 9007199254740991ULL } });
    object.emplace("B", RecordingJsonValue::Object {});
    object.emplace("ab", "");
    // Byte order puts upper-case "B" first, then "a" before "ab" before "b".
    EXPECT_EQ(written(object), "{\"B\":{},\"a\":[null,true,false,9007199254740991],\"ab\":\"\",\"b\":0}\n");
}

TEST(RecordingJsonWriter, ByteLimitIncludesTheFinalLineFeed)
{
    const RecordingJsonValue value = RecordingJsonValue::Object { { "k", std::uint64_t { 12 } } };
    // {"k":12} is 8 bytes; the line feed makes 9.
    EXPECT_EQ(written(value, 9), "{\"k\":12}\n");
    RecordingJsonWriter tooSmall(8);
    try
    {
        (void)finishRecordingJson(tooSmall, value);
        FAIL() << "a document one byte over the limit was written";
    }
    catch (const RecordingStateError& error)
    {
        EXPECT_STREQ(error.what(), "Recording JSON exceeds its byte limit.");
    }
    EXPECT_THROW((void)written(std::string(100, 'x'), 50), RecordingStateError);
}

TEST(RecordingJsonWriter, FinishingHandsTheTextOver)
{
    RecordingJsonWriter writer(64);
    EXPECT_EQ(finishRecordingJson(writer, std::uint64_t { 5 }), "5\n");
    // Finishing moves the text out, leaving the writer empty and ready for another document.
    EXPECT_TRUE(writer.text.empty());
    EXPECT_EQ(finishRecordingJson(writer, true), "true\n");
}

TEST(RecordingJsonWriter, WrittenTextReadsBackEqual)
{
    std::string everyByte;
    // Bytes 1 through 0x7F, so every control byte, quote and backslash takes the escape path, plus
    // multi-byte sequences, used both as a key and as a text. Byte 0 is left out of this string.
    for (int c = 1; c < 0x80; ++c)
        everyByte.push_back(static_cast<char>(c));
    everyByte += "\xE2\x82\xAC\xF0\x9F\x98\x80";
    const RecordingJsonValue value = RecordingJsonValue::Object {
        { everyByte, RecordingJsonValue::Array { everyByte, std::uint64_t { 0 }, nullptr } },
        { "", RecordingJsonValue::Object { { "x", false } } },
    };
    EXPECT_EQ(parseRecordingJsonDocument(written(value)), value);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
