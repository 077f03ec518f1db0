#pragma once

#include <string>

namespace quillvane::platform
{

// A random version-4 UUID as 36 lower-case characters with '-' at 8, 13, 18 and 23, drawn from
// the kernel's generator. Throws std::system_error when the kernel supplies no random bytes:
// a guessable identity would be worse than none.
[[nodiscard]] std::string randomUuidText();

} // namespace quillvane::platform
