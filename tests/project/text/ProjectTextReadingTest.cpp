/*
 * Tests the low-level project text readers: numbers, booleans, quoted text, keywords, counts, the
 * header and END. Each FieldReader turns what it reads into a string, so a single table of text,
 * reader and expected value or refusal covers every kind, and each row is read from fresh input.
 * Other tests cover escapes that fall where a long text is split, line endings and blanks between
 * fields, a global locale with comma decimals, and text that ends right after a number.
 */
#include "project/text/ProjectTextReading.h"

#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;
using test::projectTextInput;

using FieldReader = std::function<std::string(std::istream&)>;

const FieldReader asInt32 = [](std::istream& in) { return std::to_string(readInt32(in)); };
const FieldReader asUInt32 = [](std::istream& in)
{
    std::uint32_t value = 0;
    readValue(in, value);
    return std::to_string(value);
};
const FieldReader asInt64 = [](std::istream& in) { return std::to_string(readInt64(in)); };
const FieldReader asUInt64 = [](std::istream& in) { return std::to_string(readUInt64(in)); };
const FieldReader asBoolean = [](std::istream& in) { return std::string(readBool(in) ? "true" : "false"); };
// Renders the float's bit pattern, so negative zero and subnormals compare exactly rather than by
// value.
const FieldReader asReal32Bits = [](std::istream& in)
{ return std::to_string(std::bit_cast<std::uint32_t>(readReal32(in))); };
// An 8-byte limit keeps the over-limit cases short.
const FieldReader asText = [](std::istream& in) { return readText(in, 8); };
const FieldReader asRawText = [](std::istream& in)
{
    std::string text;
    // The raw mode skips the NUL and UTF-8 checks but still applies the length limit, as the last
    // two table rows show.
    readQuotedText(in, text, 8, QuotedTextChecks::raw);
    return text;
};
// The count line must start with "items" and hold at most 4.
const FieldReader asCount = [](std::istream& in) { return std::to_string(readCount(in, "items", 4)); };
const FieldReader asHeader = [](std::istream& in) { return std::to_string(readProjectTextHeader(in)); };
const FieldReader asEnd = [](std::istream& in)
{
    readProjectTextEnd(in);
    return std::string("end");
};

std::string bits(float value)
{
    return std::to_string(std::bit_cast<std::uint32_t>(value));
}

constexpr const char* badValue = "Damaged project: invalid or missing value.";
constexpr const char* noSeparator = "Damaged project: fields must be separated by whitespace.";
constexpr const char* badUnsigned = "Damaged project: invalid unsigned number.";
constexpr const char* badBoolean = "Damaged project: invalid boolean.";
constexpr const char* badCount = "Damaged project: excessive or negative item count.";
constexpr const char* badHeader = "Damaged project: expected 'QUILLVANE_PROJECT'.";

struct FieldCase
{
    const char* what;
    std::string text;
    const FieldReader* read;
    std::string value; // what the field reads as; empty when it is refused
    std::string error; // the refusal; empty when it is accepted
};

TEST(ProjectTextReading, ReadsEachFieldKindOrRefusesItWithTheUsersText)
{
    const FieldCase cases[] = {
        { "header 14", "QUILLVANE_PROJECT 14\n", &asHeader, "14", "" },
        { "header 1", "QUILLVANE_PROJECT 1", &asHeader, "1", "" },
        { "byte-order mark", "\xEF\xBB\xBFQUILLVANE_PROJECT 14", &asHeader, "", badHeader },
        { "lower case magic", "quillvane_project 14", &asHeader, "", badHeader },
        { "empty text", "", &asHeader, "", badHeader },
        { "version 0", "QUILLVANE_PROJECT 0", &asHeader, "",
          "Unsupported Quillvane project version 0. Open with a compatible application version." },
        { "version 15", "QUILLVANE_PROJECT 15", &asHeader, "",
          "Unsupported Quillvane project version 15. Open with a compatible application version." },
        { "negative version", "QUILLVANE_PROJECT -2", &asHeader, "",
          "Unsupported Quillvane project version -2. Open with a compatible application version." },
        { "version glued to a letter", "QUILLVANE_PROJECT 14x", &asHeader, "", noSeparator },
        { "no version", "QUILLVANE_PROJECT", &asHeader, "", badValue },

        { "end", "END", &asEnd, "end", "" },
        { "end with blank lines", "END\n\n  \t\n", &asEnd, "end", "" },
        { "end with CRLF", "END\r\n", &asEnd, "end", "" },
        { "second end", "END\nEND\n", &asEnd, "", "Damaged project: unexpected data after END." },
        { "glued end", "ENDX", &asEnd, "", "Damaged project: expected 'END'." },
        { "missing end", "  \n", &asEnd, "", "Damaged project: expected 'END'." },

        { "count at its limit", "items 4", &asCount, "4", "" },
        { "count above its limit", "items 5", &asCount, "", badCount },
        { "negative count", "items -1", &asCount, "", badCount },
        { "other keyword", "item 1", &asCount, "", "Damaged project: expected 'items'." },

        { "int32", "  -2147483648 ", &asInt32, "-2147483648", "" },
        { "int32 overflow", "2147483648", &asInt32, "", badValue },
        { "int32 holding 1.5", "1.5", &asInt32, "", noSeparator },
        { "int32 missing", "", &asInt32, "", badValue },
        { "int32 word", "abc", &asInt32, "", badValue },
        { "uint32", "4294967295", &asUInt32, "4294967295", "" },
        { "int64", "-9223372036854775808", &asInt64, "-9223372036854775808", "" },
        { "int64 overflow", "9223372036854775808", &asInt64, "", badValue },

        { "uint64 largest", "18446744073709551615", &asUInt64, "18446744073709551615", "" },
        { "uint64 zero", "0\n", &asUInt64, "0", "" },
        { "uint64 one too many", "18446744073709551616", &asUInt64, "",
          "Damaged project: unsigned integer overflow." },
        { "uint64 with plus sign", "+5", &asUInt64, "", badUnsigned },
        { "uint64 with minus sign", "-5", &asUInt64, "", badUnsigned },
        { "uint64 of 21 bytes", "018446744073709551615", &asUInt64, "", badUnsigned },
        { "uint64 glued to a letter", "12a", &asUInt64, "", badUnsigned },
        { "uint64 missing", " ", &asUInt64, "", badUnsigned },

        { "boolean 0", "0", &asBoolean, "false", "" },
        { "boolean 1", "1", &asBoolean, "true", "" },
        { "boolean 2", "2", &asBoolean, "", badBoolean },
        { "boolean -1", "-1", &asBoolean, "", badBoolean },

        { "real32", "0.69999998807907104", &asReal32Bits, bits(0.7f), "" },
        { "real32 subnormal", "1.4012984643248171e-45", &asReal32Bits,
          bits(std::numeric_limits<float>::denorm_min()), "" },
        { "real32 negative zero", "-0", &asReal32Bits, bits(-0.0f), "" },
        { "real32 out of range", "1e40", &asReal32Bits, "", badValue },
        { "real32 glued to a letter", "1.5x", &asReal32Bits, "", noSeparator },
        { "real32 not a number", "nan", &asReal32Bits, "", badValue },

        { "text", " \"abc\" ", &asText, "abc", "" },
        { "text at its limit", "\"12345678\"", &asText, "12345678", "" },
        { "text over its limit", "\"123456789\"", &asText, "",
          "Damaged project: quoted field exceeds its 8 byte limit." },
        { "escaped quote and backslash", "\"a\\\"\\\\b\"", &asText, "a\"\\b", "" },
        { "backslash n is n", "\"a\\nb\"", &asText, "anb", "" },
        { "raw line feed", "\"a\nb\"", &asText, "a\nb", "" },
        { "no opening quote", "abc", &asText, "", "Damaged project: expected quoted text." },
        { "text ended inside quotes", "\"abc", &asText, "", "Damaged project: unterminated text." },
        { "text ended after a backslash", "\"abc\\", &asText, "",
          "Damaged project: unterminated text escape." },
        { "text glued to the next field", "\"ab\"1", &asText, "", noSeparator },
        { "NUL", std::string("\"a\0b\"", 5), &asText, "", "Project text cannot contain NUL bytes." },
        { "invalid UTF-8", "\"\xC0\x80\"", &asText, "", "Project text must contain valid UTF-8." },
        { "raw text keeps any byte", std::string("\"\xC0\0\"", 4), &asRawText, std::string("\xC0\0", 2), "" },
        { "raw text over its limit", "\"123456789\"", &asRawText, "",
          "Damaged project: quoted field exceeds its 8 byte limit." },
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        std::string value;
        const auto error = failureOf(
            [&]
            {
                // The input is made inside the lambda, so a throwing reader only ever affects its
                // own row.
                auto in = projectTextInput(item.text);
                value = (*item.read)(in);
            });
        EXPECT_EQ(error, item.error);
        // A refused row reads no value, so the value is only compared when the row is accepted.
        if (item.error.empty())
        {
            EXPECT_EQ(value, item.value);
        }
    }
}

TEST(ProjectTextReading, KeywordsAreCutAtSixtyFourBytes)
{
    const std::string sixtyFour(64, 'k');
    // The second token is 65 bytes; only the first 64 are taken as the keyword, so it never
    // matches even the exact 65-byte word.
    auto in = projectTextInput(sixtyFour + " " + sixtyFour + "k");
    EXPECT_NO_THROW(expectKeyword(in, sixtyFour));
    EXPECT_EQ(failureOf([&] { expectKeyword(in, sixtyFour + "k"); }),
              "Damaged project: expected '" + sixtyFour + "k'.");
}

TEST(ProjectTextReading, TextFieldsTakeUpToSixtyFourKibibytes)
{
    const std::string title(65'536, 't');
    auto fits = projectTextInput("\"" + title + "\"");
    // With no limit given, readText accepts up to 65,536 bytes.
    EXPECT_EQ(readText(fits), title);
    auto tooLong = projectTextInput("\"" + title + "t\"");
    EXPECT_EQ(failureOf([&] { static_cast<void>(readText(tooLong)); }),
              "Damaged project: quoted field exceeds its 65536 byte limit.");
}

// Long texts are read in pieces; an escape may fall on any byte, also where one piece ends.
TEST(ProjectTextReading, EscapesReadTheSameAtEveryPosition)
{
    // The lengths run from 16,370 to 16,399, so the escape falls on every position around 16,384.
    for (std::size_t length = 16'370; length < 16'400; ++length)
    {
        for (const char escaped : { '"', '\\' })
        {
            std::string text(length, 'x');
            // The last character before "y" is escaped, so its backslash sits at index `length` of
            // the quoted text.
            text.back() = escaped;
            text += "y";
            std::string quoted = "\"";
            for (const char byte : text)
            {
                if (byte == '"' || byte == '\\')
                    quoted += '\\';
                quoted += byte;
            }
            quoted += "\" next";
            auto in = projectTextInput(quoted);
            std::string read;
            readQuotedText(in, read, text.size());
            ASSERT_EQ(read, text) << length;
            expectKeyword(in, "next");

            auto tooLong = projectTextInput(quoted);
            // One byte below the text's length, so the final "y" is what goes over.
            ASSERT_EQ(failureOf([&] { readQuotedText(tooLong, read, text.size() - 1); }),
                      "Damaged project: quoted field exceeds its " + std::to_string(text.size() - 1) +
                          " byte limit.");
            // Dropping seven bytes removes " next", the closing quote and the "y", so the text
            // ends just after an escaped character.
            auto cut = projectTextInput(quoted.substr(0, quoted.size() - 7)); // ends after the escape
            ASSERT_EQ(failureOf([&] { readQuotedText(cut, read, text.size()); }),
                      "Damaged project: unterminated text.");
            // Keeps indices 0 to `length`, so the input ends on the backslash itself.
            auto cutInEscape = projectTextInput(quoted.substr(0, length + 1)); // ends on the backslash
            ASSERT_EQ(failureOf([&] { readQuotedText(cutInEscape, read, text.size()); }),
                      "Damaged project: unterminated text escape.");
        }
    }
}

// Reads a small record of every kind and renders what it found.
std::string readRecord(std::string text)
{
    auto in = projectTextInput(std::move(text));
    std::ostringstream seen;
    expectKeyword(in, "record");
    // Since C++17 the left operand of << is evaluated before the right, so these reads happen in
    // the order the fields appear.
    seen << readInt32(in) << '|' << readUInt64(in) << '|' << readBool(in) << '|' << readText(in) << '|';
    seen << std::bit_cast<std::uint32_t>(readReal32(in)) << '|' << readReal64(in) << '|';
    seen << readCount(in, "list", 3) << '|';
    readProjectTextEnd(in);
    return seen.str();
}

TEST(ProjectTextReading, LineEndingsAndBlanksBetweenFieldsDoNotMatter)
{
    const auto plain = readRecord("record 7 9 1 \"a b\" 0.5 2.25\nlist 2\nEND\n");
    EXPECT_EQ(readRecord("record 7 9 1 \"a b\" 0.5 2.25\r\nlist 2\r\nEND\r\n"), plain);
    // Leading blank lines, tabs, vertical tabs, form feeds and extra spaces between fields read
    // the same as single spaces.
    EXPECT_EQ(readRecord("\r\n  record\t7  9\v1 \"a b\"\f0.5\n\n2.25 list 2 END"), plain);
    // A carriage return inside quotes is part of the text, not a line ending.
    auto in = projectTextInput("\"a\r\nb\"");
    EXPECT_EQ(readText(in), "a\r\nb");
}

// A locale that writes 1.234.567,5: what a user's locale could do to numbers.
struct CommaDecimals : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(ProjectTextReading, NumbersIgnoreTheUsersLocale)
{
    // A global locale with comma decimals and dot grouping, which would read "2.5" wrongly if the
    // stream kept it.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    std::istringstream in("2.5 1234567");
    in.imbue(std::locale());
    // The stream was imbued with the comma locale just above, so this call must replace it for the
    // numbers to read.
    prepareProjectTextInput(in);
    const auto real = readReal64(in);
    const auto integer = readInt32(in);
    // The previous global locale is restored before the checks so later tests run with it.
    std::locale::global(previous);
    EXPECT_EQ(real, 2.5);
    EXPECT_EQ(integer, 1234567);
}

TEST(ProjectTextReading, TheTextMayEndRightAfterANumber)
{
    auto in = projectTextInput("42");
    EXPECT_EQ(readInt32(in), 42);
    // Reading past the end of the text is refused as a missing value.
    EXPECT_EQ(failureOf([&] { static_cast<void>(readInt32(in)); }), badValue);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
