#include "project/ProjectTextWriting.h"

#include "project/ProjectTextFormat.h"

#include <locale>

namespace quillvane
{

void prepareProjectTextOutput(std::ostream& out)
{
    out.imbue(std::locale::classic());
    out.flags(std::ios_base::dec);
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
    out.put('"');
    std::size_t start = 0;
    for (;;)
    {
        const auto special = text.find_first_of("\"\\", start);
        const auto end = special == std::string_view::npos ? text.size() : special;
        out.write(text.data() + start, static_cast<std::streamsize>(end - start));
        if (special == std::string_view::npos)
            break;
        out.put('\\');
        out.put(text[special]);
        start = special + 1;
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
