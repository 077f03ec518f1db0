#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace quillvane
{

// The field primitives of the project text writer. Every record starts on a new line with its
// keyword (a single line feed, never a carriage return); each field follows after one space.
// Numbers are written in the classic "C" locale, reals with 17 significant digits in general
// notation (a real32 is widened to double first), so 0.7f is written 0.69999998807907104 and
// 120.0 is written 120, and the reader gets back the identical value.

// Sets the classic locale, a precision of 17, general notation, decimal integers and numeric
// booleans. A stream handed in by a caller keeps these settings afterwards.
void prepareProjectTextOutput(std::ostream& out);

// A line feed and the keyword.
void writeKeyword(std::ostream& out, std::string_view keyword);

// A line feed, the keyword, one space and the count.
void writeCountLine(std::ostream& out, std::string_view keyword, std::size_t count);

// One space, then the field.
void writeInt32Field(std::ostream& out, std::int32_t value);
void writeUInt32Field(std::ostream& out, std::uint32_t value);
void writeInt64Field(std::ostream& out, std::int64_t value);
void writeUInt64Field(std::ostream& out, std::uint64_t value);
void writeReal32Field(std::ostream& out, float value);
void writeReal64Field(std::ostream& out, double value);
void writeBooleanField(std::ostream& out, bool value);
void writeTextField(std::ostream& out, std::string_view text);

// The text between double quotes, with a backslash before every double quote and backslash and
// every other byte (line feeds and control bytes included) unchanged.
void writeQuotedText(std::ostream& out, std::string_view text);

// "QUILLVANE_PROJECT <version>" at the very start of the text; nothing precedes it.
void writeProjectTextHeader(std::ostream& out, std::int32_t version);

// A line feed, "END" and a final line feed.
void writeProjectTextEnd(std::ostream& out);

} // namespace quillvane
