#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillvane
{

// Every change to a song must leave a song that can still be saved. validateProjectSerialization
// decides that on the road of every edit: it runs the whole project writer over the song, as the
// newest version, into a stream that keeps nothing and only counts bytes, so it fails when the
// song breaks a save rule (with that rule's exception) or when its text would pass 128 MiB
// ("The serialized project exceeds the 128 MiB project limit."). Media payloads are measured,
// never read or encoded: a song with an arrangement length or patterns is measured as a package
// stores it (media by name), any other as a self-contained text (media as Base64). No file is
// touched, no state is kept; it may run on several threads at once.
void validateProjectSerialization(const Song& song);

// The size in bytes of the song's project text of `version` (a package's when `packagePath` is
// not empty), measured as above without holding the text; std::runtime_error(refusal) for the
// write that would take it past `limit`, and what the writer throws.
[[nodiscard]] std::uint64_t measureProjectText(const Song& song, const std::filesystem::path& packagePath,
                                               std::int32_t version, std::uint64_t limit,
                                               const char* refusal);

// The newest project text of the song with every asset's audio embedded, for callers that need
// the size of a self-contained text. Throws what the writer throws.
[[nodiscard]] std::string fullProjectText(const Song& song);

} // namespace quillvane
