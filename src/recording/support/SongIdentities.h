#pragma once

#include <set>
#include <string>

namespace quillvane
{

struct Song;

// Every identity a song already uses for what recording edits may add beside it: patterns,
// tracks with their shared-kit placements and MIDI clips, automation lanes. Seeds the id set of
// a comp so that new comp material never reuses a name.
[[nodiscard]] std::set<std::string> collectSongIdentities(const Song& song);

} // namespace quillvane
