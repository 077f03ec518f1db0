/*
 * A recursive-descent parser for the recording JSON dialect, driven by a RecordingJsonReader
 * cursor. parseRecordingJsonDocument starts at depth 1 and allows only whitespace after the value.
 * parseRecordingJsonValue dispatches on the first byte to text, object, array, literal or integer,
 * and parseObject and parseArray call back into it at depth + 1. Every call shares the cursor's
 * position and valueCount, so the value limit counts across the whole document rather than per
 * container. Text decoding copies plain runs in bulk, decodes escapes including surrogate pairs,
 * and checks UTF-8 once, at the closing quote.
 */
#include "recording/RecordingJsonReader.h"

#include "platform/Utf8.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingValueRules.h"

#include <utility>

namespace quillvane
{

namespace
{
bool isJsonWhitespace(char c) noexcept
{
    // Only these four bytes are skipped. A form feed, for example, stays in place and is refused
    // by whatever check comes next.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void skipWhitespace(RecordingJsonReader& reader) noexcept
{
    while (reader.position < reader.size && isJsonWhitespace(reader.data[reader.position]))
        ++reader.position;
}

bool atEnd(const RecordingJsonReader& reader) noexcept
{
    return reader.position >= reader.size;
}

std::string_view rest(const RecordingJsonReader& reader) noexcept
{
    // At the end of the input this is an empty view, so starts_with and size checks on it simply
    // fail.
    return { reader.data + reader.position, reader.size - reader.position };
}

void requireTextWithinLimit(const std::string& decoded)
{
    if (decoded.size() > maxRecordingJsonTextBytes)
        throw RecordingStateError("Recording JSON string exceeds its maximum field size.");
}

// Called with the reader just behind the 'u' of an escape.
std::uint32_t readUnicodeEscapeCodePoint(RecordingJsonReader& reader)
{
    const std::uint32_t first = readJsonUnicodeEscape(reader);
    // A low surrogate cannot start a pair, so it is refused outright.
    if (first >= 0xDC00 && first <= 0xDFFF)
        throw RecordingStateError("Unpaired JSON surrogate.");
    // Any value outside the high-surrogate range is already a complete code point.
    if (first < 0xD800 || first > 0xDBFF)
        return first;
    const std::string_view after = rest(reader);
    if (after.size() < 2 || after[0] != '\\' || after[1] != 'u')
        throw RecordingStateError("Unpaired JSON surrogate.");
    reader.position += 2;
    const std::uint32_t second = readJsonUnicodeEscape(reader);
    if (second < 0xDC00 || second > 0xDFFF)
        throw RecordingStateError("Unpaired JSON surrogate.");
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
}

std::uint64_t parseInteger(RecordingJsonReader& reader)
{
    const std::size_t first = reader.position;
    std::uint64_t value = 0;
    while (!atEnd(reader) && reader.data[reader.position] >= '0' && reader.data[reader.position] <= '9')
    {
        const auto digit = static_cast<std::uint64_t>(reader.data[reader.position] - '0');
        // Checked before multiplying, so value * 10 + digit never exceeds maxExactJsonInteger and
        // never wraps.
        if (value > (maxExactJsonInteger - digit) / 10)
            throw RecordingStateError("Recording integer exceeds the exact JSON range.");
        value = value * 10 + digit;
        ++reader.position;
    }
    // Checked after the digits are consumed, so "0" alone passes but "007" is refused.
    if (reader.position - first > 1 && reader.data[first] == '0')
        throw RecordingStateError("Leading zero in recording JSON integer.");
    if (!atEnd(reader))
    {
        const char next = reader.data[reader.position];
        // A fraction or exponent gets its own message instead of the generic punctuation error.
        // For example, "1.5" stops at the dot.
        if (next == '.' || next == 'e' || next == 'E')
            throw RecordingStateError(
                "Recording JSON requires integer tokens without exponents or fractions.");
    }
    return value;
}

RecordingJsonValue parseObject(RecordingJsonReader& reader, int depth)
{
    ++reader.position; // '{'
    RecordingJsonValue::Object object;
    skipWhitespace(reader);
    // The empty object is handled before the loop because the loop expects a key first.
    if (!atEnd(reader) && reader.data[reader.position] == '}')
    {
        ++reader.position;
        return object;
    }
    for (;;)
    {
        std::string key = parseRecordingJsonText(reader);
        // The duplicate check comes first, so a repeated key gets the duplicate message even when
        // the object is full.
        if (object.contains(key))
            throw RecordingStateError("Duplicate recording JSON key.");
        // Checked before insertion, so an object may hold up to 32 members and the 33rd key
        // throws.
        if (object.size() >= maxRecordingJsonObjectMembers)
            throw RecordingStateError("Too many recording object fields.");
        expectRecordingJsonPunctuation(reader, ':');
        RecordingJsonValue member = parseRecordingJsonValue(reader, depth + 1);
        object.emplace(std::move(key), std::move(member));
        skipWhitespace(reader);
        if (atEnd(reader))
            throw RecordingStateError("Malformed recording JSON punctuation.");
        // The post-increment consumes the separator whether it is a comma or the closing brace.
        const char next = reader.data[reader.position++];
        if (next == '}')
            return object;
        if (next != ',')
            throw RecordingStateError("Malformed recording JSON punctuation.");
    }
}

RecordingJsonValue parseArray(RecordingJsonReader& reader, int depth)
{
    ++reader.position; // '['
    RecordingJsonValue::Array array;
    // This skips whitespace, so "[ ]" is also an empty array.
    if (tryRecordingJsonPunctuation(reader, ']'))
        return array;
    for (;;)
    {
        array.push_back(parseRecordingJsonValue(reader, depth + 1));
        if (tryRecordingJsonPunctuation(reader, ']'))
            return array;
        expectRecordingJsonPunctuation(reader, ',');
        // Checked after a comma: with 28672 items already read, a further comma throws, so an
        // array holds at most 28672 items. A trailing comma as in "[1,]" is refused when ']' is
        // parsed as a value.
        if (array.size() >= maxRecordingJsonArrayItems)
            throw RecordingStateError("Recording JSON array exceeds its item limit.");
    }
}
} // namespace

void expectRecordingJsonPunctuation(RecordingJsonReader& reader, char character)
{
    if (!tryRecordingJsonPunctuation(reader, character))
        throw RecordingStateError("Malformed recording JSON punctuation.");
}

bool tryRecordingJsonPunctuation(RecordingJsonReader& reader, char character)
{
    skipWhitespace(reader);
    if (atEnd(reader) || reader.data[reader.position] != character)
        return false;
    ++reader.position;
    return true;
}

std::uint32_t readJsonUnicodeEscape(RecordingJsonReader& reader)
{
    if (reader.size - reader.position < 4)
        throw RecordingStateError("Truncated JSON Unicode escape.");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const char c = reader.data[reader.position + static_cast<std::size_t>(i)];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            throw RecordingStateError("Invalid JSON Unicode escape.");
        // Each hex digit shifts in four bits, in either letter case. For example, "00E9" and
        // "00e9" both give 0xE9.
        value = (value << 4) | digit;
    }
    reader.position += 4;
    return value;
}

std::string parseRecordingJsonText(RecordingJsonReader& reader)
{
    expectRecordingJsonPunctuation(reader, '"');
    std::string decoded;
    for (;;)
    {
        // Copy the run of plain bytes in one go; the size limit is checked before the byte that
        // ended the run is looked at, so the refusals come in the same order as byte by byte.
        const std::size_t runStart = reader.position;
        while (!atEnd(reader))
        {
            const auto c = static_cast<unsigned char>(reader.data[reader.position]);
            // Bytes at or above 0x80 are copied unchanged; they are checked as UTF-8 only when the
            // text closes.
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            ++reader.position;
            // The run stops as soon as the copy would pass the limit. At most one byte too many is
            // appended, and requireTextWithinLimit refuses it before the run's ending byte is
            // inspected.
            if (decoded.size() + (reader.position - runStart) > maxRecordingJsonTextBytes)
                break;
        }
        decoded.append(reader.data + runStart, reader.position - runStart);
        requireTextWithinLimit(decoded);

        if (atEnd(reader))
            throw RecordingStateError("Unterminated recording JSON string.");
        const auto c = static_cast<unsigned char>(reader.data[reader.position++]);
        if (c == '"')
        {
            // One check on the whole decoded text covers both raw bytes and escaped code points.
            if (!isValidRecordingUtf8(decoded))
                throw RecordingStateError("Invalid UTF-8 in recording JSON.");
            return decoded;
        }
        if (c < 0x20)
            throw RecordingStateError("Unescaped control character in recording JSON.");

        // A backslash.
        if (atEnd(reader))
            throw RecordingStateError("Truncated recording JSON escape.");
        switch (reader.data[reader.position++])
        {
            case '"':
                decoded.push_back('"');
                break;
            case '/':
                decoded.push_back('/');
                break;
            case '\\':
                decoded.push_back('\\');
                break;
            case 'b':
                decoded.push_back('\b');
                break;
            case 'f':
                decoded.push_back('\f');
                break;
            case 'n':
                decoded.push_back('\n');
                break;
            case 'r':
                decoded.push_back('\r');
                break;
            case 't':
                decoded.push_back('\t');
                break;
            case 'u':
                // A surrogate pair consumes both escapes here, so after this the loop resumes
                // behind the second one.
                platform::appendUtf8(decoded, readUnicodeEscapeCodePoint(reader));
                break;
            default:
                throw RecordingStateError("Unknown recording JSON escape.");
        }
        // Escapes also count toward the text limit, checked after each one.
        requireTextWithinLimit(decoded);
    }
}

RecordingJsonValue parseRecordingJsonValue(RecordingJsonReader& reader, int depth)
{
    // The document value has depth 1, so in "[[1]]" the values sit at depths 1, 2 and 3. A value
    // at depth 17 throws.
    if (depth > maxRecordingJsonDepth)
        throw RecordingStateError("Recording JSON nesting exceeds 16 levels.");
    // Every value counts, containers included; object keys are read with parseRecordingJsonText
    // directly and are not counted.
    if (++reader.valueCount > maxRecordingJsonValues)
        throw RecordingStateError("Recording JSON has excessive value count.");
    skipWhitespace(reader);
    if (atEnd(reader))
        throw RecordingStateError("Truncated recording JSON.");

    const char next = reader.data[reader.position];
    if (next == '"')
        return parseRecordingJsonText(reader);
    if (next == '{')
        return parseObject(reader, depth);
    if (next == '[')
        return parseArray(reader, depth);

    // Only the literal's own bytes are compared; whatever follows is left to the next
    // punctuation check.
    const std::string_view remaining = rest(reader);
    // For "nullx", null is consumed here and the 'x' is then refused by the caller's punctuation
    // or trailing-data check.
    if (remaining.starts_with("null"))
    {
        reader.position += 4;
        return nullptr;
    }
    if (remaining.starts_with("false"))
    {
        reader.position += 5;
        return false;
    }
    if (remaining.starts_with("true"))
    {
        reader.position += 4;
        return true;
    }
    // A '-' or any other byte is refused here, so parseInteger only ever sees a leading digit.
    if (next < '0' || next > '9')
        throw RecordingStateError("Recording numbers must be nonnegative exact integer tokens.");
    return parseInteger(reader);
}

RecordingJsonValue parseRecordingJsonDocument(std::string_view text)
{
    RecordingJsonReader reader(text);
    RecordingJsonValue value = parseRecordingJsonValue(reader, 1);
    skipWhitespace(reader);
    // Anything but whitespace after the single value is refused, so two concatenated documents
    // fail.
    if (!atEnd(reader))
        throw RecordingStateError("Trailing data after recording JSON.");
    return value;
}

} // namespace quillvane
