#pragma once

#include "document/model/Song.h"

namespace quillvane::desktop
{

// The song a new Workspace holds and "New project" puts in place of the open one: 32 bars at
// 120 BPM with a drum kit, five instrument tracks ("Bass / 808", "Keys", "Chords", "Lead",
// "Pad") each holding two empty four-bar pattern clips at the start, two empty audio tracks, a
// shared reverb and a shared delay return, and an EQ and a limiter on the master.
//
// Nothing of it is stored: it is built afresh by the ordinary edit operations, so each step is
// held to the rules of a user's edit, and the finished song is checked once more as a project.
// Two calls give equal songs except for the generated ids of patterns, clips, audio tracks,
// returns and plug-in slots. The song rules must be installed; a refused step throws and no
// partial song is returned.
[[nodiscard]] Song starterSong();

} // namespace quillvane::desktop
