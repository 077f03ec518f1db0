#pragma once

#include "recording/capture/CapturedMidiPass.h"
#include "recording/takes/RecordedMidiPlacement.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

struct Song;

// Recorded MIDI arrives as one take per destination track, from a track recording or from the
// live engine's recent history. These rules turn such a set into music: as a self-contained
// recovery song holding only the takes and what their tracks sound through, or placed in the
// open song. Pads of one shared drum kit hear one kit-wide expression, so expression played
// identically on several pads is kept once, and pads that disagree refuse the whole set.
//
// Every refusal is std::invalid_argument with the user's text (the placement, keeping and
// project checks throw their own) and leaves every input as it was, so the caller keeps its
// retained takes. Works on its arguments only; a job thread may call it.

// Refuses a take without a destination ("A recorded MIDI destination is missing. All takes are
// retained.") and two takes for one destination, empty ones included ("A MIDI recording group
// contains a duplicate destination. All takes are retained.").
void checkTakeDestinations(const std::vector<CapturedMidiPass>& takes);

// The takes in the same order with kit-wide expression kept once per kit: a controller number
// or pitch bend that several pads of one kit recorded identically stays on the pad whose track
// id sorts first. Refuses pads of one kit whose expression differs, whose full controller
// streams differ while one holds an ordered controller (bank select, data entry, RPN/NRPN,
// channel mode), and a reset on one pad while another pad of the kit still carries expression.
[[nodiscard]] std::vector<CapturedMidiPass> mergeSharedKitTakes(const Song& song,
                                                                const std::vector<CapturedMidiPass>& takes);

// The recovery song of the takes: `source` reduced to the destination tracks, the pads and owner
// of their kits and everything they sound through, emptied of all other music, titled "Recorded
// MIDI takes", with each non-empty take placed on its track from `startTick`. Refuses a set of
// only empty takes ("There are no recorded MIDI events to recover.").
[[nodiscard]] Song insertRecordedMidiTakes(const Song& source, const std::vector<CapturedMidiPass>& takes,
                                           std::int64_t startTick);

// Keeps the takes in `song` (recorded against `source`): every non-empty take must first be
// keepable on its own track, then all are placed on a copy that replaces `song` only when the
// whole set is in. One placement per placed take, in take order; none, and `song` untouched,
// for a set of only empty takes.
[[nodiscard]] std::vector<RecordedMidiPlacement>
placeRecordedMidiTakes(Song& song, const Song& source, const std::vector<CapturedMidiPass>& takes,
                       std::int64_t startTick);

} // namespace quillvane
