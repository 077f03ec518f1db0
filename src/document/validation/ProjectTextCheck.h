#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

// Whether one text field of a project may be written or accepted. Document rules that limit a
// text the project stores (step-row names, for one) apply the same check, so it lives here.
// Throws std::runtime_error on the first rule that fails, in this order:
//   more than `byteLimit` bytes: "A project text field exceeds its <limit> byte limit.";
//   a NUL byte: "Project text cannot contain NUL bytes.";
//   not well-formed UTF-8: "Project text must contain valid UTF-8.".
// The empty text passes.
void checkProjectText(std::string_view text, std::uint64_t byteLimit);

} // namespace quillvane
