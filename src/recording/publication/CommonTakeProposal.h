#pragma once

#include "recording/capture/RecordingPasses.h"

#include <cstdint>
#include <map>
#include <string>

namespace quillvane
{

class RecordingIdAllocator;
struct CapturePublication;
struct RecordingGroup;
struct RecordingState;
struct TrackRecordingCapture;

// Which pass of a new recording is heard. Every new take group first gets its own proposal, the
// latest pass that covers all of its destinations; then all new groups are aligned on one pass
// that every armed destination, audio and MIDI alike, recorded at the same capture fence. Only
// an aligned proposal may become audible: linked tracks that played together are heard together
// or not at all. The captured originals are retained whatever is decided here.

// Adds the group's proposal to `state` (and its id to the group and the publication): one
// segment over the group's length from the covering pass, named "Latest complete take" or
// "Latest partial take" (with a notice); without a covering pass only a notice. A pass index
// that `passIds` does not hold is std::out_of_range. `group` is the caller's group under
// construction; its length must be set.
void proposeLatestTakeComp(RecordingState& state, RecordingGroup& group, const RecordingCommonPass& coverage,
                           const std::map<std::uint32_t, std::string>& passIds, RecordingIdAllocator& ids,
                           CapturePublication& publication);

// Aligns the new groups' proposals on the latest pass that every destination recorded with the
// same start tick and capture begin (a MIDI take counts only when it holds an event), complete
// ones before partial ones. True when the proposals may become audible; the publication's
// session state is then replaced by a copy with the rewritten proposals. False without such a
// pass: the proposals stay retained, none is listed to become audible, and a notice says why.
// RecordingStateError when the new groups do not match the capture.
bool proposeCommonTakeComps(CapturePublication& publication, const TrackRecordingCapture& capture);

} // namespace quillvane
