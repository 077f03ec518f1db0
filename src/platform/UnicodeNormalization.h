#pragma once

#include <cstdint>
#include <string>

namespace quillvane::platform
{

// The UTF-8 text in Unicode normalisation form C (composed: a decomposed "e" + U+0301 becomes
// U+00E9), so names typed or stored in either form compare and display alike. A text that
// cannot be normalised (not valid UTF-8, or the library fails) comes back unchanged.
[[nodiscard]] std::string normalizeNfc(const std::string& text);

// The code point's simple upper-case form by the Unicode tables, the same in every locale
// (U+00E9 gives U+00C9); anything without one comes back unchanged.
[[nodiscard]] std::int32_t upperCaseCodePoint(std::int32_t codePoint) noexcept;

} // namespace quillvane::platform
