#pragma once

#include "document/model/Song.h"

namespace quillvane
{

// The compatible manifest of a project is project text version 13, which has no step-row
// settings. makeCompatibleSong turns a song into the song that manifest carries, sounding as
// this one sounds: a note that a muted or un-soloed row silences keeps its place with
// probability 0; a pattern that sounds differently in different placements is split into one
// pattern per way it sounds (the first, in mask order, keeps its id; the others are appended as
// "windows-compatible-pattern-<n>"); Drum Rack pads take the names of their rows; the step-row
// settings are dropped. It is a pure function of the song: the project reader converts the full
// song again and requires the manifest's song as the result.
//
// Runs the project validation on the song and on the result (their exceptions propagate) and
// throws std::runtime_error "A compatibility placement references a missing pattern.", "A
// compatibility placement has an invalid sounding pitch.", "This project needs too many pattern
// variants for Mac compatibility. Reduce shared pattern placements before saving." (above 4,096
// patterns) or "This project needs too many MIDI events for Mac compatibility. Reduce shared
// pattern placements before saving." (above 1,000,000 pattern notes and controllers); the limits
// are checked before any pattern is copied.
[[nodiscard]] Song makeCompatibleSong(const Song& song);

} // namespace quillvane
