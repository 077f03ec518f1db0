#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The song edits behind a few main-menu commands, as functions of a private copy of the song;
// the dispatcher commits each as one undo step.

// Quantize track: every note start of the MIDI track at `trackIndex`, over the whole
// arrangement, to the nearest sixteenth (240 ticks); the patterns follow the performance.
void quantizeTrackTask(Song& song, int trackIndex);

// Extend arrangement: sixteen bars more, as the bar count and as the explicit end.
void extendArrangementTask(Song& song);

// The clip commands that run on the job thread: Split at `tick`, Reverse audio, Follow project
// tempo and Make pattern unique, on the clip `clipId` of the track at `trackIndex`. A command
// that does not apply to the track's kind, or a clip that is not there, changes nothing.
void clipCommandTask(Song& song, int trackIndex, const std::string& clipId, int commandId, std::int64_t tick);

} // namespace quillvane::desktop
