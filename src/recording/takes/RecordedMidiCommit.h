#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"
#include "recording/takes/RecordedMidiPlacement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

class DocumentSession;
struct Song;

// A finished single-destination MIDI take held in memory until it is kept in the song or saved
// as a recovery project; `retained` is cleared once it is kept (or found empty). The notes,
// controller events and pitch-bend points (raw 14-bit values) are in song ticks.
struct RetainedMidiTake
{
    std::vector<Note> notes;
    std::vector<ControllerEvent> controllers;
    std::vector<AutomationPoint> pitchBends;
    bool retained = false;
};

// Where a committed take went; `sameTrackRefusal` is the reason it could not join the armed
// track when it went onto a new track instead (empty otherwise).
struct RecordedMidiCommit
{
    RecordedMidiPlacement placement;
    std::string sameTrackRefusal;
};

// Keeps the retained take in the document as one Undo step: on the armed track when the keeping
// rules allow it, else on a new copy of the armed track. Nothing happens without a retained take;
// an empty take is cleared and commits nothing (index -1). A refusal of the new-track mode, and
// any failure of the commit, propagates with the take still retained and the document
// unchanged; on success the take is cleared. `base` is the song the take was recorded against.
// Message thread only (it commits to the session).
RecordedMidiCommit commitRecordedMidiTake(DocumentSession& session, RetainedMidiTake& take, const Song& base,
                                          const std::string& armedTrackId, std::int64_t startTick);

} // namespace quillvane
