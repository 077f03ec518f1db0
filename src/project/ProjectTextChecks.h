#pragma once

#include "platform/Utf8.h"

#include <cstdint>
#include <string_view>

namespace quillvane
{

// Whether one text field of a project may be written or accepted. Throws std::runtime_error
// on the first rule that fails, in this order:
//   more than `byteLimit` bytes: "A project text field exceeds its <limit> byte limit.";
//   a NUL byte: "Project text cannot contain NUL bytes.";
//   not well-formed UTF-8: "Project text must contain valid UTF-8.".
// The empty text passes.
void checkProjectText(std::string_view text, std::uint64_t byteLimit);

// The length (1 to 4) of the well-formed UTF-8 sequence at a position, 0 when ill-formed; the
// one rule shared with every other reader of our texts.
using platform::utf8SequenceLength;

} // namespace quillvane
