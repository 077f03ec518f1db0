/*
 * Parses folder JSON text into FolderJsonValue trees with a recursive descent reader that accepts
 * a strict subset of JSON. It allows only nonnegative integers with no fractions or exponents,
 * refuses duplicate keys, and enforces fixed limits on depth, value count, fields, items and
 * string bytes. parseDocument starts at level 1 and rejects anything after the value. parseValue
 * dispatches on the first character and counts every value. Objects keep their members sorted by
 * key as they are read, which FolderJsonValue::find relies on for its binary search. Any violation
 * throws TrackFolderError.
 */
#include "document/folders/FolderJsonReader.h"

#include "document/folders/TrackFolderError.h"
#include "platform/Utf8.h"

#include <algorithm>

namespace quillvane
{
namespace
{

constexpr int maxLevel = 16;
// Counted over the whole document, not per container.
constexpr std::size_t maxValues = 8'192;
constexpr std::size_t maxObjectFields = 32;
constexpr std::size_t maxArrayItems = 256;
constexpr std::size_t maxStringBytes = 4'096;
constexpr std::uint64_t maxExactInteger = 9'007'199'254'740'991; // 2^53 - 1

[[noreturn]] void fail(const char* message)
{
    throw TrackFolderError(message);
}

bool isWhiteSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything outside 0-9, a-f and A-F, which readHexQuad turns into a refusal.
int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isHighSurrogate(std::uint32_t unit) noexcept
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t unit) noexcept
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// A binary search over the members, which is valid because parseObject inserts each member at its
// sorted position; a missing key gives null.
const FolderJsonValue* FolderJsonValue::find(std::string_view key) const noexcept
{
    const auto found =
        std::lower_bound(object.begin(), object.end(), key,
                         [](const FolderJsonMember& m, std::string_view k) { return m.key < k; });
    return found != object.end() && found->key == key ? &found->value : nullptr;
}

FolderJsonValue FolderJsonReader::parseDocument()
{
    // The top-level value is level 1, so a value nested at level 17 is refused.
    auto value = parseValue(1);
    skipWhiteSpace();
    if (position < text.size())
        fail("Trailing data after folder JSON.");
    return value;
}

FolderJsonValue FolderJsonReader::parseValue(int level)
{
    if (level > maxLevel)
        fail("Folder JSON nesting exceeds 16 levels.");
    // Counted before anything is parsed, so every scalar, object and array counts once.
    if (++valueCount > maxValues)
        fail("Folder JSON has excessive value count.");
    skipWhiteSpace();
    if (position >= text.size())
        fail("Truncated folder JSON.");
    switch (text[position])
    {
        case '"':
        {
            FolderJsonValue value;
            value.kind = FolderJsonValue::Kind::string;
            value.string = parseString();
            return value;
        }
        case '{':
            return parseObject(level);
        case '[':
            return parseArray(level);
        default:
            break;
    }
    FolderJsonValue value;
    // A value that is not a string, object, array or one of these literals goes to parseInteger,
    // which refuses anything that does not start with a digit, such as a minus sign.
    if (consumeLiteral("null"))
        return value;
    if (consumeLiteral("false"))
    {
        value.kind = FolderJsonValue::Kind::boolean;
        return value;
    }
    if (consumeLiteral("true"))
    {
        value.kind = FolderJsonValue::Kind::boolean;
        value.boolean = true;
        return value;
    }
    return parseInteger();
}

FolderJsonValue FolderJsonReader::parseObject(int level)
{
    ++position; // '{'
    FolderJsonValue value;
    value.kind = FolderJsonValue::Kind::object;
    skipWhiteSpace();
    if (consumeIf('}'))
        return value;
    for (;;)
    {
        std::string key = parseString();
        // This position serves as both the duplicate test and the insertion point, which keeps
        // members sorted: keys read as "b", "a", "c" are stored as a, b, c.
        const auto at =
            std::lower_bound(value.object.begin(), value.object.end(), key,
                             [](const FolderJsonMember& m, const std::string& k) { return m.key < k; });
        if (at != value.object.end() && at->key == key)
            fail("Duplicate folder JSON key.");
        // Checked before a new member is added, so an object holds at most 32 fields.
        if (value.object.size() >= maxObjectFields)
            fail("Too many folder object fields.");
        expect(':');
        const auto index = at - value.object.begin();
        auto member = parseValue(level + 1);
        value.object.insert(value.object.begin() + index,
                            FolderJsonMember { std::move(key), std::move(member) });
        skipWhiteSpace();
        if (consumeIf('}'))
            return value;
        if (!consumeIf(','))
            fail("Malformed folder JSON punctuation.");
    }
}

FolderJsonValue FolderJsonReader::parseArray(int level)
{
    ++position; // '['
    FolderJsonValue value;
    value.kind = FolderJsonValue::Kind::array;
    skipWhiteSpace();
    if (consumeIf(']'))
        return value;
    for (;;)
    {
        value.array.push_back(parseValue(level + 1));
        skipWhiteSpace();
        if (consumeIf(']'))
            return value;
        if (!consumeIf(','))
            fail("Malformed folder JSON punctuation.");
        // Checked after the comma, once the item is stored. So 256 items followed by ']' pass,
        // while a comma after the 256th item is refused.
        if (value.array.size() >= maxArrayItems)
            fail("Folder JSON array exceeds its item limit.");
    }
}

FolderJsonValue FolderJsonReader::parseInteger()
{
    if (!isDigit(text[position]))
        fail("Folder numbers must be nonnegative exact integer tokens.");
    // Only a lone 0 may start with 0: "0" passes, and "07" fails when its second digit is reached.
    const bool leadingZero = text[position] == '0';
    std::uint64_t number = 0;
    std::size_t digits = 0;
    while (position < text.size() && isDigit(text[position]))
    {
        if (digits == 1 && leadingZero)
            fail("Leading zero in folder JSON integer.");
        const auto digit = static_cast<std::uint64_t>(text[position] - '0');
        // Rearranged so that the test itself cannot overflow: number*10+digit stays within the
        // limit exactly when number <= (max-digit)/10. With number 900719925474099, digit 1 passes
        // and gives the maximum, while digit 2 fails.
        if (number > (maxExactInteger - digit) / 10)
            fail("Folder integer exceeds the exact JSON range.");
        number = number * 10 + digit;
        ++digits;
        ++position;
    }
    // A fraction or exponent after the digits is refused instead of being left behind as trailing
    // text.
    if (position < text.size() && (text[position] == '.' || text[position] == 'e' || text[position] == 'E'))
        fail("Folder JSON requires integer tokens without exponents or fractions.");
    FolderJsonValue value;
    value.kind = FolderJsonValue::Kind::integer;
    value.integer = number;
    return value;
}

std::string FolderJsonReader::parseString()
{
    expect('"');
    std::string out;
    for (;;)
    {
        if (position >= text.size())
            fail("Unterminated folder JSON string.");
        const char c = text[position++];
        if (c == '"')
        {
            // Raw bytes are copied as they come, so validity is checked once on the whole decoded
            // string.
            if (!platform::isValidUtf8(out))
                fail("Invalid UTF-8 in folder JSON.");
            return out;
        }
        // Bytes below 0x20 must be escaped; bytes from 0x80 up pass here and are judged by the
        // UTF-8 check.
        if (static_cast<unsigned char>(c) < 0x20)
            fail("Unescaped control character in folder JSON.");
        if (c != '\\')
        {
            out.push_back(c);
        }
        else
        {
            if (position >= text.size())
                fail("Truncated folder JSON escape.");
            const char escaped = text[position++];
            switch (escaped)
            {
                case '"':
                case '\\':
                case '/':
                    out.push_back(escaped);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u':
                {
                    std::uint32_t unit = readHexQuad();
                    // A low surrogate may only follow a high one.
                    if (isLowSurrogate(unit))
                        fail("Unpaired JSON surrogate.");
                    if (isHighSurrogate(unit))
                    {
                        if (text.size() - position < 2 || text[position] != '\\' || text[position + 1] != 'u')
                            fail("Unpaired JSON surrogate.");
                        position += 2;
                        const std::uint32_t low = readHexQuad();
                        if (!isLowSurrogate(low))
                            fail("Unpaired JSON surrogate.");
                        unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
                    }
                    platform::appendUtf8(out, unit);
                    break;
                }
                default:
                    fail("Unknown folder JSON escape.");
            }
        }
        // Checked on decoded bytes after each character or escape, so a string holds at most 4096
        // bytes, and one escape can add up to four of them.
        if (out.size() > maxStringBytes)
            fail("Folder JSON string exceeds its maximum field size.");
    }
}

std::uint32_t FolderJsonReader::readHexQuad()
{
    // Four characters must remain; each must be a hex digit, and they are read most significant
    // first.
    if (text.size() - position < 4)
        fail("Truncated JSON Unicode escape.");
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = hexDigitValue(text[position++]);
        if (digit < 0)
            fail("Invalid JSON Unicode escape.");
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
}

void FolderJsonReader::expect(char punctuation)
{
    skipWhiteSpace();
    if (!consumeIf(punctuation))
        fail("Malformed folder JSON punctuation.");
}

// Skips white space before looking, so callers need not skip it first.
bool FolderJsonReader::consumeIf(char punctuation) noexcept
{
    skipWhiteSpace();
    if (position < text.size() && text[position] == punctuation)
    {
        ++position;
        return true;
    }
    return false;
}

// Does not skip white space. substr stops at the end of the text, so a truncated literal simply
// fails to match.
bool FolderJsonReader::consumeLiteral(std::string_view literal) noexcept
{
    if (text.substr(position, literal.size()) != literal)
        return false;
    position += literal.size();
    return true;
}

void FolderJsonReader::skipWhiteSpace() noexcept
{
    while (position < text.size() && isWhiteSpace(text[position]))
        ++position;
}

} // namespace quillvane
