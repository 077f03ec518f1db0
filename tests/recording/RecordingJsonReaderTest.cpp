/*
 * Pins down the recording JSON dialect of parseRecordingJsonDocument. Numbers must be nonnegative
 * integers with no sign, fraction, exponent or leading zero. Strings and their UTF-8 are strictly
 * checked, keys may not repeat, and only whitespace may follow the value. Every refusal carries a
 * fixed message. Limits are tested at their edges: 28,672 array items, 32 object members, 16
 * levels, 1,048,576 values and 4,096 decoded bytes per string or key.
 */
#include "recording/RecordingJsonReader.h"
#include "recording/RecordingStateError.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Returns the reader's refusal message, or "accepted".
std::string refusal(std::string_view text)
{
    try
    {
        (void)parseRecordingJsonDocument(text);
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "accepted";
}

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// An array of `items` integer 7s: integerArray(3) is [7,7,7], and zero items give [].
std::string integerArray(std::size_t items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items; ++i)
        text += i == 0 ? "7" : ",7";
    return text + "]";
}

// An object of distinct members "k0" up to one below distinctKeys, each set to 0, optionally
// followed by one extra member given as raw text.
std::string objectWithKeys(std::size_t distinctKeys, std::string_view extraMember = {})
{
    std::string text = "{";
    for (std::size_t i = 0; i < distinctKeys; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    if (!extraMember.empty())
        text += "," + std::string(extraMember);
    return text + "}";
}

// `levels` empty arrays nested inside one another: nestedArrays(2) is [[]].
std::string nestedArrays(std::size_t levels)
{
    return repeat("[", levels) + repeat("]", levels);
}

TEST(RecordingJsonReader, ParsesEveryKindOfValue)
{
    // Every allowed whitespace kind surrounds the tokens and the document, and the reader keeps
    // all three members.
    const auto value = parseRecordingJsonDocument(
        " \t\r\n{\"b\" : [ null , true,false, 0, 9007199254740991, \"x\" ], \"a\":{ } , \"c\":[ ]}\n\n ");
    const auto* object = value.object();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->size(), 3u);
    EXPECT_EQ(object->at("a"), RecordingJsonValue(RecordingJsonValue::Object {}));
    EXPECT_EQ(object->at("c"), RecordingJsonValue(RecordingJsonValue::Array {}));
    // Integers come back as std::uint64_t and null as nullptr.
    const RecordingJsonValue::Array expected {
        nullptr, true, false, std::uint64_t { 0 }, std::uint64_t { 9007199254740991ULL }, "x"
    };
    EXPECT_EQ(object->at("b"), RecordingJsonValue(expected));
}

TEST(RecordingJsonReader, RefusesMalformedDocumentsWithFixedMessages)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    // Some messages depend on where the reader stands. "nullx" at top level is trailing data, but
    // inside an array it is bad punctuation. A token that opens no known value, such as ], +, .,
    // an incomplete literal or leading non-ASCII bytes, falls through to the number message. A
    // high surrogate must be followed directly by a low-surrogate escape; any other next character
    // or escape, or a lone low surrogate, is unpaired.
    const Case cases[] = {
        { "", "Truncated recording JSON." },
        { "  \n", "Truncated recording JSON." },
        { "[1,", "Truncated recording JSON." },
        { "true false", "Trailing data after recording JSON." },
        { "nullx", "Trailing data after recording JSON." },
        { "[nullx]", "Malformed recording JSON punctuation." },
        { "[1 2]", "Malformed recording JSON punctuation." },
        { "[1,]", "Recording numbers must be nonnegative exact integer tokens." },
        { "{\"a\" 1}", "Malformed recording JSON punctuation." },
        { "{\"a\":1,}", "Malformed recording JSON punctuation." },
        { "{\"a\":1", "Malformed recording JSON punctuation." },
        { "{a:1}", "Malformed recording JSON punctuation." },
        { "{\"a\":1,\"a\":2}", "Duplicate recording JSON key." },
        { "\xEF\xBB\xBF{}", "Recording numbers must be nonnegative exact integer tokens." },
        { "-1", "Recording numbers must be nonnegative exact integer tokens." },
        { "+1", "Recording numbers must be nonnegative exact integer tokens." },
        { ".5", "Recording numbers must be nonnegative exact integer tokens." },
        { "9007199254740992", "Recording integer exceeds the exact JSON range." },
        { "99999999999999999999999", "Recording integer exceeds the exact JSON range." },
        { "00", "Leading zero in recording JSON integer." },
        { "01", "Leading zero in recording JSON integer." },
        { "1.0", "Recording JSON requires integer tokens without exponents or fractions." },
        { "1e3", "Recording JSON requires integer tokens without exponents or fractions." },
        { "1E3", "Recording JSON requires integer tokens without exponents or fractions." },
        { "0.5", "Recording JSON requires integer tokens without exponents or fractions." },
        { "\"abc", "Unterminated recording JSON string." },
        { "\"a\tb\"", "Unescaped control character in recording JSON." },
        { "\"a\nb\"", "Unescaped control character in recording JSON." },
        { "\"\\", "Truncated recording JSON escape." },
        { "\"\\x\"", "Unknown recording JSON escape." },
        { "\"\\'\"", "Unknown recording JSON escape." },
        { "\"\\u12\"", "Truncated JSON Unicode escape." },
        { "\"\\u12xy\"", "Invalid JSON Unicode escape." },
        { "\"\\u12", "Truncated JSON Unicode escape." },
        { "\"\\u00g0\"", "Invalid JSON Unicode escape." },
        { "\"\\ud83d\"", "Unpaired JSON surrogate." },
        { "\"\\ud83dx\"", "Unpaired JSON surrogate." },
        { "\"\\ud83d\\n\"", "Unpaired JSON surrogate." },
        { "\"\\ud83d\\u0041\"", "Unpaired JSON surrogate." },
        { "\"\\ude00\"", "Unpaired JSON surrogate." },
        { "\"\xC0\x80\"", "Invalid UTF-8 in recording JSON." },
        { "\"\xED\xA0\x80\"", "Invalid UTF-8 in recording JSON." },
        { "\"\xFF\"", "Invalid UTF-8 in recording JSON." },
        { "\"\xE2\x82\"", "Invalid UTF-8 in recording JSON." },
        { "tru", "Recording numbers must be nonnegative exact integer tokens." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(RecordingJsonReader, AcceptsTheEdgesOfTheDialect)
{
    // Edges that pass: zero, the largest accepted integer, empty containers with whitespace
    // inside, an escaped zero byte, byte 0x7F unescaped, trailing whitespace after a literal, and
    // a four-byte UTF-8 sequence.
    const std::string accepted[] = {
        "0",           "9007199254740991",     "[]", "[ ]", "{}", "{ \n}", "\"\"", "\"\\u0000\"", "\"\x7F\"",
        "true \t\r\n", "\"\xF4\x8F\xBF\xBF\"",
    };
    for (const auto& text : accepted)
        EXPECT_EQ(refusal(text), "accepted") << text;
}

TEST(RecordingJsonReader, DecodesEscapes)
{
    const auto value =
        parseRecordingJsonDocument(R"("\"\/\\\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00\u0000")");
    ASSERT_NE(value.text(), nullptr);
    EXPECT_EQ(*value.text(),
              std::string("\"/\\\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80") + std::string(1, '\0'));
}

TEST(RecordingJsonReader, SurrogatePairBecomesFourUtf8Bytes)
{
    const auto value = parseRecordingJsonDocument("\"\\ud83d\\ude00\"");
    ASSERT_NE(value.text(), nullptr);
    EXPECT_EQ(*value.text(), "\xF0\x9F\x98\x80");
}

TEST(RecordingJsonReader, ArrayItemLimitIsCheckedAtTheComma)
{
    const auto full = parseRecordingJsonDocument(integerArray(28'672));
    ASSERT_NE(full.array(), nullptr);
    EXPECT_EQ(full.array()->size(), 28'672u);
    EXPECT_EQ(refusal(integerArray(28'673)), "Recording JSON array exceeds its item limit.");
    // The refusal comes at the comma after the 28,672nd item, before the next one is read.
    EXPECT_EQ(refusal(integerArray(28'672).substr(0, integerArray(28'672).size() - 1) + ",x"),
              "Recording JSON array exceeds its item limit.");
}

TEST(RecordingJsonReader, ObjectMemberLimit)
{
    // An object holds at most 32 members. A 33rd new key is refused for count, but a 33rd that
    // repeats k5 is reported as a duplicate, so the duplicate check comes first.
    EXPECT_EQ(refusal(objectWithKeys(32)), "accepted");
    EXPECT_EQ(refusal(objectWithKeys(32, "\"k32\":0")), "Too many recording object fields.");
    EXPECT_EQ(refusal(objectWithKeys(32, "\"k5\":0")), "Duplicate recording JSON key.");
}

TEST(RecordingJsonReader, NestingLimit)
{
    // Levels count where values sit. 16 nested empty arrays reach level 16, and 15 nested objects
    // put their integer at level 16, so a 16th object pushes the integer to level 17.
    EXPECT_EQ(refusal(nestedArrays(16)), "accepted");
    EXPECT_EQ(refusal(nestedArrays(17)), "Recording JSON nesting exceeds 16 levels.");
    EXPECT_EQ(refusal(repeat("{\"a\":", 15) + "0" + repeat("}", 15)), "accepted");
    EXPECT_EQ(refusal(repeat("{\"a\":", 16) + "0" + repeat("}", 16)),
              "Recording JSON nesting exceeds 16 levels.");
    // Deep input far beyond the limit is refused without recursing through it.
    EXPECT_EQ(refusal(repeat("[", 1'000'000)), "Recording JSON nesting exceeds 16 levels.");
}

TEST(RecordingJsonReader, ValueCountLimit)
{
    // 1,048,576 values: the outer array, 36 arrays of 28,672 integers and one of 16,346.
    auto document = [](std::size_t lastItems)
    {
        std::string inner = integerArray(28'672);
        std::string text = "[";
        for (int i = 0; i < 36; ++i)
            text += inner + ",";
        return text + integerArray(lastItems) + "]";
    };
    // Worked count: 1 outer array + 36 inner arrays + 36 × 28,672 = 1,032,192 integers + 1 last
    // array + 16,346 integers = 1,048,576 values, the most accepted; one more integer is refused.
    // Every array stays within its own item limit, so only the total can trip.
    EXPECT_EQ(refusal(document(16'346)), "accepted");
    EXPECT_EQ(refusal(document(16'347)), "Recording JSON has excessive value count.");
}

TEST(RecordingJsonReader, TextLimitCountsDecodedBytes)
{
    EXPECT_EQ(refusal("\"" + repeat("a", 4096) + "\""), "accepted");
    EXPECT_EQ(refusal("\"" + repeat("\\u0061", 4096) + "\""), "accepted");
    EXPECT_EQ(refusal("\"" + repeat("\xE2\x82\xAC", 1365) + "a\""), "accepted");
    const std::string tooLong = "Recording JSON string exceeds its maximum field size.";
    EXPECT_EQ(refusal("\"" + repeat("a", 4097) + "\""), tooLong);
    EXPECT_EQ(refusal("\"" + repeat("\\u0061", 4097) + "\""), tooLong);
    // 4,095 bytes plus a surrogate pair, which decodes to four bytes, make 4,099.
    EXPECT_EQ(refusal("\"" + repeat("a", 4095) + "\\ud83d\\ude00\""), tooLong);
    // The size is refused at the 4,097th byte, before a fault that comes later.
    EXPECT_EQ(refusal("\"" + repeat("a", 5000)), tooLong);
    // The size refusal wins over the unescaped tab that follows the 4,097th byte.
    EXPECT_EQ(refusal("\"" + repeat("a", 4097) + "\t\""), tooLong);
    // Keys obey the same limit.
    EXPECT_EQ(refusal("{\"" + repeat("k", 4097) + "\":0}"), tooLong);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
