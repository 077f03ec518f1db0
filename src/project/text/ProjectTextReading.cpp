/*
 * Reads the project text's fields one at a time from a stream and throws std::runtime_error at the
 * first damage. Keywords, unsigned numbers and quoted text are taken straight from the stream
 * buffer through peekByte and takeByte, while signed and floating-point numbers use formatted
 * extraction. Both paths report the end of the text by setting eofbit. Once any state bit is set,
 * the byte helpers see only the end, so a failed read cannot pass for more data. The number and
 * quoted-text readers end with requireSeparator, and the token readers stop at whitespace by
 * themselves.
 */
#include "project/text/ProjectTextReading.h"

#include "project/packages/RuntimeErrors.h"
#include "project/text/ProjectTextChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <locale>
#include <string>

namespace quillvane
{
namespace
{

constexpr int endOfText = std::char_traits<char>::eof();

// The stream's buffer is read directly for tokens and quoted text: the istream itself keeps no
// characters of its own, so this mixes freely with its formatted extraction of numbers.
int peekByte(std::istream& in)
{
    // A stream that has already failed or ended reports the end, so loops built on these helpers
    // stop instead of reading past an error.
    if (in.rdstate() != std::ios_base::goodbit)
        return endOfText;
    const int byte = in.rdbuf()->sgetc();
    if (byte == endOfText)
        in.setstate(std::ios_base::eofbit);
    return byte;
}

int takeByte(std::istream& in)
{
    if (in.rdstate() != std::ios_base::goodbit)
        return endOfText;
    const int byte = in.rdbuf()->sbumpc();
    if (byte == endOfText)
        in.setstate(std::ios_base::eofbit);
    return byte;
}

// Skips whitespace; false when the text has ended.
bool skipWhitespace(std::istream& in)
{
    for (;;)
    {
        const int byte = peekByte(in);
        if (byte == endOfText)
            return false;
        if (!isProjectTextWhitespace(byte))
            return true;
        // peekByte has already seen this byte, so it is dropped directly from the buffer.
        in.rdbuf()->sbumpc();
    }
}

// Skips whitespace and collects at most `width` bytes up to whitespace or the end of the text.
// Returns the number of bytes taken (0 when the text had ended).
template <std::size_t capacity>
std::size_t readToken(std::istream& in, std::array<char, capacity>& token, std::size_t width)
{
    if (!skipWhitespace(in))
        return 0;
    std::size_t length = 0;
    // A token longer than `width` stops after `width` bytes and leaves the rest in the stream.
    while (length < width)
    {
        const int byte = peekByte(in);
        if (byte == endOfText || isProjectTextWhitespace(byte))
            break;
        token[length++] = static_cast<char>(in.rdbuf()->sbumpc());
    }
    return length;
}

template <typename Number>
void extractNumber(std::istream& in, Number& value)
{
    // The number is extracted into a local and stored only after the extraction and the separator
    // check pass, so a throw leaves the caller's variable as it was.
    Number number {};
    in >> number;
    requireOrThrow(!in.fail(), "Damaged project: invalid or missing value.");
    requireSeparator(in);
    value = number;
}

} // namespace

void prepareProjectTextInput(std::istream& in)
{
    in.imbue(std::locale::classic());
    // Replacing all flags drops any hex, noskipws or similar setting a caller left behind, and
    // width(0) clears a leftover field width.
    in.flags(std::ios_base::dec | std::ios_base::skipws);
    in.width(0);
}

void expectKeyword(std::istream& in, std::string_view keyword)
{
    std::array<char, projectTextKeywordWidth> token {};
    const auto length = readToken(in, token, projectTextKeywordWidth);
    // A length of 0 means the text ended before any token.
    if (length == 0 || std::string_view(token.data(), length) != keyword)
        throwRuntimeError("Damaged project: expected '" + std::string(keyword) + "'.");
}

std::int64_t readCount(std::istream& in, std::string_view keyword, std::int64_t limit)
{
    expectKeyword(in, keyword);
    std::int64_t count = 0;
    readValue(in, count);
    // Callers often pass what is left of a document-wide budget, so a count can fail here even
    // when it is small on its own.
    requireOrThrow(count >= 0 && count <= limit, "Damaged project: excessive or negative item count.");
    return count;
}

void readValue(std::istream& in, std::int32_t& value)
{
    extractNumber(in, value);
}

void readValue(std::istream& in, std::uint32_t& value)
{
    extractNumber(in, value);
}

void readValue(std::istream& in, std::int64_t& value)
{
    extractNumber(in, value);
}

void readValue(std::istream& in, float& value)
{
    extractNumber(in, value);
}

void readValue(std::istream& in, double& value)
{
    extractNumber(in, value);
}

void readUnsignedDecimal(std::istream& in, std::uint64_t& value)
{
    // One byte wider than the longest valid token, so that a longer one is seen as too long.
    constexpr std::size_t width = 21;
    std::array<char, width> token {};
    const auto length = readToken(in, token, width);
    // A length of 21 means the token ran past 20 bytes. For example, 18446744073709551616 has 20
    // digits but sorts after the maximum below, so it is rejected as overflow.
    requireOrThrow(length >= 1 && length <= 20, "Damaged project: invalid unsigned number.");
    const std::string_view digits(token.data(), length);
    for (const char digit : digits)
        requireOrThrow(digit >= '0' && digit <= '9', "Damaged project: invalid unsigned number.");
    // Equal-length digit strings compare like their values.
    requireOrThrow(length < 20 || digits <= "18446744073709551615",
                   "Damaged project: unsigned integer overflow.");
    // After the checks above, the accumulation cannot wrap: at most the maximum value is built.
    std::uint64_t result = 0;
    for (const char digit : digits)
        result = result * 10 + static_cast<std::uint64_t>(digit - '0');
    value = result;
}

void readBoolean(std::istream& in, bool& value)
{
    std::int32_t number = 0;
    readValue(in, number);
    // The unsigned cast turns any negative value into one above 1, so this one comparison rejects
    // both -1 and 2.
    requireOrThrow(static_cast<std::uint32_t>(number) <= 1, "Damaged project: invalid boolean.");
    value = number != 0;
}

void readQuotedText(std::istream& in, std::string& text, std::uint64_t byteLimit, QuotedTextChecks checks)
{
    skipWhitespace(in);
    // Whitespace before the opening quote is skipped. A missing quote, or the end of the text,
    // fails here.
    requireOrThrow(takeByte(in) == '"', "Damaged project: expected quoted text.");
    text.clear();

    const auto append = [&](const char* bytes, std::size_t count)
    {
        // The room left is computed with text.size() clamped to the limit, so the subtraction
        // cannot wrap. For example, with a limit of 10 and 8 bytes held, a 3-byte append fails
        // before anything is added.
        if (count > byteLimit - std::min<std::uint64_t>(text.size(), byteLimit))
            throwRuntimeError("Damaged project: quoted field exceeds its " + std::to_string(byteLimit) +
                              " byte limit.");
        text.append(bytes, count);
    };

    // The text is taken in bounded chunks up to the next double quote; backslashes are resolved
    // inside each chunk. An escape can straddle two chunks, and a quote that ends a chunk is
    // part of the text when the chunk ended in an unpaired backslash.
    std::array<char, 16 * 1024> chunk;
    bool escapePending = false;
    for (;;)
    {
        // getline stores at most size-1 bytes and stops after a double quote, which it extracts
        // and counts in gcount but does not store. A chunk that fills without a quote sets failbit
        // alone, which is cleared so the next pass can go on. Reaching the end sets eofbit.
        in.getline(chunk.data(), static_cast<std::streamsize>(chunk.size()), '"');
        const auto extracted = static_cast<std::size_t>(in.gcount());
        const bool ended = in.eof();
        const bool chunkFull = !ended && in.fail();
        const bool quoteFound = !ended && !chunkFull;
        if (chunkFull)
            in.clear();

        // The quote counted by gcount is not stored in the chunk.
        const std::size_t stored = quoteFound ? extracted - 1 : extracted;
        std::size_t position = 0;
        while (position < stored)
        {
            // The byte after a backslash is taken as it stands, so a backslash followed by n
            // yields the letter n, not a line feed.
            if (escapePending)
            {
                append(chunk.data() + position, 1);
                ++position;
                escapePending = false;
                continue;
            }
            const auto* start = chunk.data() + position;
            const auto* backslash = static_cast<const char*>(std::memchr(start, '\\', stored - position));
            const auto plain =
                backslash == nullptr ? stored - position : static_cast<std::size_t>(backslash - start);
            append(start, plain);
            position += plain;
            if (backslash != nullptr)
            {
                escapePending = true;
                ++position;
            }
        }

        if (quoteFound)
        {
            if (!escapePending)
                break;
            append("\"", 1);
            escapePending = false;
        }
        else if (ended)
        {
            // Reaching the end without a closing quote fails, and the message names a dangling
            // backslash when there is one.
            throwRuntimeError(escapePending ? "Damaged project: unterminated text escape."
                                            : "Damaged project: unterminated text.");
        }
    }

    // Raw fields such as Base64 payloads skip the NUL and UTF-8 checks.
    if (checks == QuotedTextChecks::projectText)
        checkProjectText(text, byteLimit);
    requireSeparator(in);
}

void requireSeparator(std::istream& in)
{
    // This only peeks: the separating byte stays in the stream for the next reader to skip.
    const int byte = peekByte(in);
    requireOrThrow(byte == endOfText || isProjectTextWhitespace(byte),
                   "Damaged project: fields must be separated by whitespace.");
}

std::string readText(std::istream& in, std::uint64_t byteLimit)
{
    std::string text;
    readQuotedText(in, text, byteLimit);
    return text;
}

std::int32_t readInt32(std::istream& in)
{
    std::int32_t value = 0;
    readValue(in, value);
    return value;
}

std::int64_t readInt64(std::istream& in)
{
    std::int64_t value = 0;
    readValue(in, value);
    return value;
}

std::uint64_t readUInt64(std::istream& in)
{
    std::uint64_t value = 0;
    readUnsignedDecimal(in, value);
    return value;
}

float readReal32(std::istream& in)
{
    float value = 0.0f;
    readValue(in, value);
    return value;
}

double readReal64(std::istream& in)
{
    double value = 0.0;
    readValue(in, value);
    return value;
}

bool readBool(std::istream& in)
{
    bool value = false;
    readBoolean(in, value);
    return value;
}

std::int32_t readProjectTextHeader(std::istream& in)
{
    expectKeyword(in, projectTextMagic);
    const std::int32_t version = readInt32(in);
    // Later readers branch on the returned version, for example to decide which fields a track
    // record carries.
    if (version < oldestProjectTextVersion || version > newestProjectTextVersion)
        throwRuntimeError("Unsupported Quillvane project version " + std::to_string(version) +
                          ". Open with a compatible application version.");
    return version;
}

void readProjectTextEnd(std::istream& in)
{
    expectKeyword(in, projectTextEndKeyword);
    // skipWhitespace returns true only when a non-whitespace byte follows, and that trailing data
    // is what is rejected here.
    requireOrThrow(!skipWhitespace(in), "Damaged project: unexpected data after END.");
}

} // namespace quillvane
