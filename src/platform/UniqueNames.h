#pragma once

#include <span>

namespace quillvane::platform
{

// Unique temporary names from a template: a NUL-terminated UTF-8 text whose last six bytes
// are "XXXXXX". Each attempt replaces exactly those six bytes with characters drawn from
// a-z, A-Z, 0-9 by the kernel's generator and creates the name exclusively, so two threads
// or processes racing for one template never both get the same name. A name that exists is
// drawn again, at most 100 times; then the result is EEXIST. The template holds the name of
// what was created.

// Creates a new regular file, private to the user (0600), opened for reading and writing.
// Returns its descriptor, or -1 with errno: EINVAL for a template without the six X (nothing
// is touched), EIO when the generator fails, EEXIST after 100 collisions, or the open's error.
[[nodiscard]] int makeUniqueFile(char* templateText);

// Creates a new directory, private to the user (0700). Returns `templateText`, or null with
// errno as makeUniqueFile.
[[nodiscard]] char* makeUniqueDirectory(char* templateText);

namespace detail
{
using UniqueSuffixSource = bool (*)(std::span<char> suffix) noexcept;

// Replaces the source of the six characters and returns the previous one. Only tests call
// this, to force name collisions; the program always draws from the kernel.
UniqueSuffixSource exchangeUniqueSuffixSource(UniqueSuffixSource source) noexcept;
} // namespace detail

} // namespace quillvane::platform
