#pragma once

namespace quillvane
{

struct AudioRenderControl;
struct MidiBouncePlan;
struct Song;
struct Track;

// Moves an audio track of a source-local stem song into pattern time. Its clips are taken again
// from the arrangement (stale tempo-following clips brought up to date), and the part of each
// that sounds inside the placement's window is rendered into new private stereo media at the
// plan's rate, starting on the tick at or next to where the window begins; the new clips play
// forward, without fades, tempo following or time anchoring. Muted clips, clips without audio
// and clips outside the window are dropped.
//
// Does nothing unless the plan has an arrangement song and the track has audio clips.
// `localSong` is the stem's working song, whose fixed tempo is the pattern's clock.
// std::runtime_error "Audio bounce cancelled." when the control's cancel query says so (asked
// before every chunk), "Pattern detector audio exceeds the two-hour source limit."; the refusals
// of the tempo-follow refresh, the media writer and the source reads pass through. A failure
// leaves the track as it was and no media behind.
void renderPatternDetectorAudio(Track& track, const MidiBouncePlan& plan, const Song& localSong,
                                const AudioRenderControl& control);

} // namespace quillvane
