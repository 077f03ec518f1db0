#pragma once

#include "recording/comps/CompExpression.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillvane
{

struct Note;
struct Song;
struct Track;

// Copies the notes of the source track's performance that sound in [from, to) into `out`, moved
// so that `from` lands on `destinationStart`. Each note is expanded into its repeats (ratchet
// count 1 each), a repeat ends early at an all-sound-off or all-notes-off inside it, and copies
// are cut to the range. Copies keep pitch, velocity, lock, probability and swing, lose text and
// id, and carry a fixed variation seed so that chance decisions sound as before the move.
//
// With a non-empty `clipFilter` only notes rendered from that clip are copied. With `pedalAware`
// a note released before `from` while sustain still holds it past `from` becomes a 1-tick note
// at `from` (swing 0), and a note crossing `from` while sostenuto or Hold 2 is down is refused:
// that voice state cannot be rebuilt at a splice.
//
// RecordingStateError: a repeat count below 1, the pedal refusal, the 1,000,001st note in `out`.
void copyCompSourceNotes(const Song& source, const Track& sourceTrack,
                         const std::vector<ExpressionEvent>& sourceEvents, std::int64_t from, std::int64_t to,
                         std::int64_t destinationStart, std::vector<Note>& out, std::string_view clipFilter,
                         bool pedalAware);

} // namespace quillvane
