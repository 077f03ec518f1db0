#pragma once

#include <cstddef>
#include <span>

namespace quillvane::platform
{

// Bytes from the kernel's generator (getrandom(2)). False, with errno set, when the
// kernel cannot supply them; never falls back to a weaker source.
[[nodiscard]] bool fillRandomBytes(std::span<std::byte> out) noexcept;

// Fills every character with one of a-z, A-Z, 0-9 (a random byte modulo 62, in that
// alphabet order), as unique temporary names use. False, with errno set, on failure.
[[nodiscard]] bool fillRandomAlphanumeric(std::span<char> out) noexcept;

} // namespace quillvane::platform
