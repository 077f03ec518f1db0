#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillvane
{

// The guarded reader of the catalog file and of the scanner's result file. Both come from
// outside the program (another process, or a file anyone may have edited), so the bytes are
// bounded and checked before JUCE's recursive JSON parser sees them: 16 MiB, well-formed
// UTF-8 without NUL, at most 32 nested brackets and 2,000,000 counted values. Every refusal is
// a std::runtime_error with the user's text.

inline constexpr std::size_t pluginCatalogByteLimit = 16u * 1024u * 1024u;

// Reads the file without following a final symbolic link and without blocking on a pipe; only
// a regular file is read. Returns the parsed JSON object.
[[nodiscard]] juce::var readGuardedJsonFile(const juce::File& file);

// The bounds alone (size, text, nesting and value count), without parsing: what a writer runs
// before it replaces a file the reader must be able to read again.
void checkGuardedJsonBounds(std::string_view bytes);

// The checks and the parse of the bytes of a file, after it was read (consumes `bytes`).
[[nodiscard]] juce::var parseGuardedJsonText(std::string bytes);

} // namespace quillvane
