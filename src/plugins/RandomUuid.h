#pragma once

#include <string>

namespace quillvane
{

// A fresh random version-4 UUID as 32 lowercase hex digits, from the kernel's generator. False
// when the kernel cannot supply the bytes.
[[nodiscard]] bool randomUuidHex(std::string& hex);

} // namespace quillvane
