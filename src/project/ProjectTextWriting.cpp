/*
 * Writes the project text format to a stream. prepareProjectTextOutput fixes the number formatting
 * first, and the header carries the format's magic and a version. Each record starts with a
 * keyword on a new line, followed by space-led fields, and an end keyword with a final newline
 * closes the file.
 */
#include "project/ProjectTextWriting.h"

#include "project/ProjectTextFormat.h"

#include <algorithm>
#include <cstring>
#include <locale>

namespace quillvane
{

void prepareProjectTextOutput(std::ostream& out)
{
    // The classic locale uses a '.' decimal point and no digit grouping, whatever the user's
    // locale is.
    out.imbue(std::locale::classic());
    out.flags(std::ios_base::dec);
    // Seventeen significant digits are enough for every double to read back to the same value.
    out.precision(17);
    out.width(0);
}

void writeKeyword(std::ostream& out, std::string_view keyword)
{
    out.put('\n');
    out.write(keyword.data(), static_cast<std::streamsize>(keyword.size()));
}

void writeCountLine(std::ostream& out, std::string_view keyword, std::size_t count)
{
    writeKeyword(out, keyword);
    // Cast so one fixed-width overload prints the count whatever size_t's width is.
    out << ' ' << static_cast<std::uint64_t>(count);
}

void writeInt32Field(std::ostream& out, std::int32_t value)
{
    out << ' ' << value;
}

void writeUInt32Field(std::ostream& out, std::uint32_t value)
{
    out << ' ' << value;
}

void writeInt64Field(std::ostream& out, std::int64_t value)
{
    out << ' ' << value;
}

void writeUInt64Field(std::ostream& out, std::uint64_t value)
{
    out << ' ' << value;
}

void writeReal32Field(std::ostream& out, float value)
{
    // Widened, so 0.1f prints in full as 0.10000000149011612.
    out << ' ' << static_cast<double>(value);
}

void writeReal64Field(std::ostream& out, double value)
{
    out << ' ' << value;
}

void writeBooleanField(std::ostream& out, bool value)
{
    out.put(' ');
    out.put(value ? '1' : '0');
}

void writeTextField(std::ostream& out, std::string_view text)
{
    out.put(' ');
    writeQuotedText(out, text);
}

void writeQuotedText(std::ostream& out, std::string_view text)
{
    // Plug-in states and embedded media make texts of many megabytes, written on every edit's
    // size check: each of the two escaped characters is searched for with memchr, and a search
    // is repeated only once its hit has been written.
    const char* position = text.data();
    const char* const end = position + text.size();
    // Returns end when the character is absent, so std::min treats a missing character as end of
    // text.
    const auto next = [end](const char* from, char character)
    {
        const auto* found =
            static_cast<const char*>(std::memchr(from, character, static_cast<std::size_t>(end - from)));
        return found != nullptr ? found : end;
    };
    out.put('"');
    const char* quote = next(position, '"');
    const char* backslash = next(position, '\\');
    for (;;)
    {
        const char* special = std::min(quote, backslash);
        out.write(position, static_cast<std::streamsize>(special - position));
        if (special == end)
            break;
        out.put('\\');
        out.put(*special);
        position = special + 1;
        // Only the search whose hit was just written is repeated; the other still points at or
        // after position.
        if (special == quote)
            quote = next(position, '"');
        else
            backslash = next(position, '\\');
    }
    out.put('"');
}

void writeProjectTextHeader(std::ostream& out, std::int32_t version)
{
    out.write(projectTextMagic.data(), static_cast<std::streamsize>(projectTextMagic.size()));
    out << ' ' << version;
}

void writeProjectTextEnd(std::ostream& out)
{
    writeKeyword(out, projectTextEndKeyword);
    out.put('\n');
}

} // namespace quillvane
