#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane::platform
{

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates (U+D800 to
// U+DFFF), nothing above U+10FFFF, no sequence cut short by the end of the text. Every
// reader of our own documents uses this one rule, so a text one of them accepts is a text
// all of them accept.

// The length (1 to 4) of the well-formed sequence that starts at `position`, or 0 when the
// bytes there do not begin one (a continuation byte, a forbidden lead byte, a bad second
// byte, a missing continuation byte, too few bytes left, or `position` at or past the end).
[[nodiscard]] std::size_t utf8SequenceLength(std::string_view text, std::size_t position) noexcept;

// True when the whole text is well-formed UTF-8. The empty text is.
[[nodiscard]] bool isValidUtf8(std::string_view text) noexcept;

// Appends the UTF-8 form of one code point (at most U+10FFFF; a reader that decodes escapes
// pairs its surrogates first).
void appendUtf8(std::string& out, std::uint32_t codePoint);

} // namespace quillvane::platform
