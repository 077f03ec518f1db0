#include "project/text/ProjectTextWriting.h"

#include "project/text/ProjectTextFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <locale>
#include <type_traits>

namespace quillvane
{

namespace
{

// The primitives hand their bytes straight to the stream's buffer: a project text has millions
// of fields and is written on every edit, and the stream's per-call guard costs more than the
// formatting. A short write marks the stream bad (throwing when it asks for that); an exception
// from the buffer reaches the caller as it was thrown.
void emit(std::ostream& out, const char* data, std::size_t size)
{
    const auto length = static_cast<std::streamsize>(size);
    if (out.rdbuf()->sputn(data, length) != length) [[unlikely]]
        out.setstate(std::ios_base::badbit);
}

void emit(std::ostream& out, char byte)
{
    if (std::ostream::traits_type::eq_int_type(out.rdbuf()->sputc(byte), std::ostream::traits_type::eof()))
        [[unlikely]]
        out.setstate(std::ios_base::badbit);
}

// Every project text is written, on every edit, into the size check's counting stream, so
// numbers are formatted without the stream: std::to_chars gives the classic-locale digits the
// stream would (reals as printf's %.17g), and the field goes out in one write.
template <typename Number>
void writeNumberField(std::ostream& out, Number value)
{
    std::array<char, 40> field;
    field[0] = ' ';
    std::to_chars_result result;
    if constexpr (std::is_floating_point_v<Number>)
        result = std::to_chars(field.data() + 1, field.data() + field.size(), value,
                               std::chars_format::general, 17);
    else
        result = std::to_chars(field.data() + 1, field.data() + field.size(), value);
    emit(out, field.data(), static_cast<std::size_t>(result.ptr - field.data()));
}

} // namespace

void prepareProjectTextOutput(std::ostream& out)
{
    out.imbue(std::locale::classic());
    out.flags(std::ios_base::dec);
    out.precision(17);
    out.width(0);
}

void writeKeyword(std::ostream& out, std::string_view keyword)
{
    std::array<char, 1 + projectTextKeywordWidth> line;
    if (keyword.size() > projectTextKeywordWidth) [[unlikely]]
    {
        emit(out, '\n');
        emit(out, keyword.data(), keyword.size());
        return;
    }
    line[0] = '\n';
    std::memcpy(line.data() + 1, keyword.data(), keyword.size());
    emit(out, line.data(), 1 + keyword.size());
}

void writeCountLine(std::ostream& out, std::string_view keyword, std::size_t count)
{
    writeKeyword(out, keyword);
    writeUInt64Field(out, static_cast<std::uint64_t>(count));
}

void writeInt32Field(std::ostream& out, std::int32_t value)
{
    writeNumberField(out, value);
}

void writeUInt32Field(std::ostream& out, std::uint32_t value)
{
    writeNumberField(out, value);
}

void writeInt64Field(std::ostream& out, std::int64_t value)
{
    writeNumberField(out, value);
}

void writeUInt64Field(std::ostream& out, std::uint64_t value)
{
    writeNumberField(out, value);
}

void writeReal32Field(std::ostream& out, float value)
{
    writeNumberField(out, static_cast<double>(value));
}

void writeReal64Field(std::ostream& out, double value)
{
    writeNumberField(out, value);
}

void writeBooleanField(std::ostream& out, bool value)
{
    emit(out, value ? " 1" : " 0", 2);
}

void writeTextField(std::ostream& out, std::string_view text)
{
    emit(out, ' ');
    writeQuotedText(out, text);
}

void writeQuotedText(std::ostream& out, std::string_view text)
{
    // Plug-in states and embedded media make texts of many megabytes, written on every edit's
    // size check: each of the two escaped characters is searched for with memchr, and a search
    // is repeated only once its hit has been written.
    const char* position = text.data();
    const char* const end = position + text.size();
    const auto next = [end](const char* from, char character)
    {
        const auto* found =
            static_cast<const char*>(std::memchr(from, character, static_cast<std::size_t>(end - from)));
        return found != nullptr ? found : end;
    };
    emit(out, '"');
    const char* quote = next(position, '"');
    const char* backslash = next(position, '\\');
    for (;;)
    {
        const char* special = std::min(quote, backslash);
        emit(out, position, static_cast<std::size_t>(special - position));
        if (special == end)
            break;
        const char escaped[] = { '\\', *special };
        emit(out, escaped, 2);
        position = special + 1;
        if (special == quote)
            quote = next(position, '"');
        else
            backslash = next(position, '\\');
    }
    emit(out, '"');
}

void writeProjectTextHeader(std::ostream& out, std::int32_t version)
{
    emit(out, projectTextMagic.data(), projectTextMagic.size());
    writeNumberField(out, version);
}

void writeProjectTextEnd(std::ostream& out)
{
    writeKeyword(out, projectTextEndKeyword);
    emit(out, '\n');
}

} // namespace quillvane
