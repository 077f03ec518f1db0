#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace quillvane
{

// A MIDI file's track name turned into a well-formed UTF-8 text of at most 64 KiB. Each NUL
// byte and each byte that does not start a well-formed UTF-8 sequence becomes U+FFFD, and the
// matching note is added to `messages`; then the text is shortened as below.
[[nodiscard]] std::string sanitizeMidiTrackName(std::string_view bytes, std::set<std::string>& messages);

// `text` unchanged when it fits `byteLimit`; otherwise its longest prefix of whole
// well-formed UTF-8 sequences (stopping at the first ill-formed one) that fits, with a note
// added to `messages`.
[[nodiscard]] std::string shortenUtf8ToByteLimit(std::string_view text, std::size_t byteLimit,
                                                 std::set<std::string>& messages);

} // namespace quillvane
