#pragma once

namespace quillvane
{

struct Song;

// In a song that uses patterns, a MIDI track's notes and controller events are rendered from
// its clips, so an edit made straight on them (a quantize, say) would be lost at the next
// rendering. This carries such an edit back into the patterns: it compares the edited song with
// the song before the edit, works out per placement which source notes and controller events
// were moved, changed, removed or added, writes that into the patterns (so every linked
// placement follows) and renders the song again. Notes drawn outside every clip get a new
// four-bar pattern and clip. Every changed pattern's revision rises by one.
//
// Does nothing when the song before the edit has no patterns, or when the edit also changed a
// pattern or a clip (it is then no pure performance edit). A refusal (std::runtime_error with the
// user's text) leaves the edited song as the caller made it.
void syncPatternsFromPerformance(Song& edited, const Song& before);

} // namespace quillvane
