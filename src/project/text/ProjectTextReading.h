#pragma once

#include "project/text/ProjectTextFormat.h"

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace quillvane
{

// The field primitives of the project text reader. Every one reads from a stream prepared with
// prepareProjectTextInput and throws std::runtime_error with the text the user sees:
//   a keyword that is missing or different:      "Damaged project: expected '<keyword>'."
//   a count below 0 or above its limit:          "Damaged project: excessive or negative item count."
//   a number missing, malformed or out of range: "Damaged project: invalid or missing value."
//   a field not followed by whitespace:          "Damaged project: fields must be separated by whitespace."
//   a bad unsigned 64-bit token:                 "Damaged project: invalid unsigned number." /
//                                                "Damaged project: unsigned integer overflow."
//   a boolean other than 0 or 1:                 "Damaged project: invalid boolean."
//   quoted text: "Damaged project: expected quoted text.", "Damaged project: unterminated text.",
//   "Damaged project: unterminated text escape.", "Damaged project: quoted field exceeds its <N> byte
//   limit." and the project text checks (NUL bytes, invalid UTF-8).
// Whitespace is exactly space, tab, line feed, vertical tab, form feed and carriage return, so a
// CRLF copy of a text reads like the original.

// Sets the classic "C" locale and the default extraction flags, whatever the caller's or the
// process's locale is.
void prepareProjectTextInput(std::istream& in);

[[nodiscard]] constexpr bool isProjectTextWhitespace(int byte) noexcept
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// Skips whitespace and reads a token of at most 64 bytes, which must equal `keyword`.
void expectKeyword(std::istream& in, std::string_view keyword);

// `keyword`, then a count that must lie in 0 ... limit.
[[nodiscard]] std::int64_t readCount(std::istream& in, std::string_view keyword, std::int64_t limit);

// Formatted extraction of one number (leading whitespace skipped), then requireSeparator. The
// text may end right after the number.
void readValue(std::istream& in, std::int32_t& value);
void readValue(std::istream& in, std::uint32_t& value);
void readValue(std::istream& in, std::int64_t& value);
void readValue(std::istream& in, float& value);
void readValue(std::istream& in, double& value);

// A token of 1 to 20 ASCII digits (no sign) up to 18,446,744,073,709,551,615.
void readUnsignedDecimal(std::istream& in, std::uint64_t& value);

// An int32 that must be 0 or 1.
void readBoolean(std::istream& in, bool& value);

enum class QuotedTextChecks
{
    projectText, // no NUL byte, well-formed UTF-8: every text field
    raw,         // bytes as they stand: Base64 payloads only
};

// A double quote, bytes up to the closing quote (a backslash takes the next byte literally),
// at most `byteLimit` bytes (checked before every append, so a hostile text never grows a field
// past its limit), then the requested checks and requireSeparator.
void readQuotedText(std::istream& in, std::string& text, std::uint64_t byteLimit,
                    QuotedTextChecks checks = QuotedTextChecks::projectText);

// The next byte must be whitespace, or the text must have ended.
void requireSeparator(std::istream& in);

// Shorthands for the common field kinds.
[[nodiscard]] std::string readText(std::istream& in, std::uint64_t byteLimit = projectTextFieldLimit);
[[nodiscard]] std::int32_t readInt32(std::istream& in);
[[nodiscard]] std::int64_t readInt64(std::istream& in);
[[nodiscard]] std::uint64_t readUInt64(std::istream& in);
[[nodiscard]] float readReal32(std::istream& in);
[[nodiscard]] double readReal64(std::istream& in);
[[nodiscard]] bool readBool(std::istream& in);

// "QUILLVANE_PROJECT" and the format version, which must lie in 1 ... 14, else "Unsupported
// Quillvane project version <n>. Open with a compatible application version.". Returns the
// version.
[[nodiscard]] std::int32_t readProjectTextHeader(std::istream& in);

// "END", then nothing but whitespace up to the end of the text, else "Damaged project:
// unexpected data after END.".
void readProjectTextEnd(std::istream& in);

} // namespace quillvane
