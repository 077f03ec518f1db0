#pragma once

namespace quillvane
{

struct MidiBouncePlan;
struct Song;

// A project bounce may mute its source tracks only when that changes nothing but their own
// sound: no sidechain detector may lose a signal (directly or through a bus or return), and no
// active effect on a bus, return or kit mix may stop hearing a track that stays audible and is
// outside the stem. Throws std::invalid_argument with the user's text; nothing is tested when
// `plan.sourceTracksToMute` is empty. Works on an engine-only copy; `song` is only read.
void checkBounceMuteRouting(const Song& song, const MidiBouncePlan& plan);

// checkBounceMuteRouting, then a trial mute of every listed track on a private copy, so that a
// bus id, a missing channel, a locked track or a mute driven by automation is refused before
// anything is rendered. `song` is never changed.
void checkBounceMuteOriginals(const Song& song, const MidiBouncePlan& plan);

} // namespace quillvane
