#pragma once

#include <string>
#include <string_view>

namespace quillvane
{

// The text without leading and trailing spaces, tabs, carriage returns and line feeds; an empty
// text when nothing else is left. Names typed by the user pass through it.
[[nodiscard]] std::string trimWhitespace(std::string_view text);

} // namespace quillvane
