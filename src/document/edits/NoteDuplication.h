#pragma once

#include "document/model/ClipRef.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// Appends a copy of each indexed note of the clip's pattern right after the group: every copy
// moves later by the group's span (latest end minus earliest start). The copies are unlocked,
// carry no source text and get the id `idBase` + "-" + the copied note's index. When the copies
// pass the pattern's end the pattern grows to hold them, which is refused while any clip loops
// the pattern; a clip that showed the whole pattern grows with it (the song's end moves out when
// it must). Refusals: std::runtime_error for a changed pattern or a limit,
// std::invalid_argument for a bad selection or id base. Works on a copy of the song, so a
// refusal leaves it untouched. Returns the new ids in index order; nothing for no indices.
std::vector<std::string> duplicatePatternNotes(Song& song, const ClipRef& clip,
                                               std::uint64_t expectedRevision,
                                               const std::vector<std::size_t>& indices,
                                               const std::string& idBase);

} // namespace quillvane
