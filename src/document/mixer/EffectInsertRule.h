#pragma once

#include <string>
#include <string_view>

namespace quillvane
{

struct Song;

// Whether the channel with the id (a track, bus or return; the master for the empty id) may take
// one more insert effect: an empty text when it may, else why not, in the words the "Add effect"
// button shows. The checks, in order: exactly one channel has the id; it is not the source of a
// frozen track; it is not a locked track; no section is locked; it holds fewer than eight effects.
[[nodiscard]] std::string checkEffectInsert(const Song& song, std::string_view ownerId);

} // namespace quillvane
