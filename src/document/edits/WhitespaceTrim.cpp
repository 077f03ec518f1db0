/*
 * Strips spaces, tabs, carriage returns and line feeds from both ends; text made only of these, or
 * empty text, gives an empty string.
 */
#include "document/edits/WhitespaceTrim.h"

namespace quillvane
{

std::string trimWhitespace(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace quillvane
