#pragma once

#include "document/recordings/RecordingCapsuleSongs.h"
#include "recording/RecordingCompRender.h"
#include "recording/comps/CompMaterialization.h"

#include <string_view>

namespace quillvane
{

struct RecordingSessionState;

// Making a MIDI comp audible: over the group's tick range every destination plays the chosen
// passes' notes, copied from the retained MIDI capsules, and one rebuilt expression per
// instrument owner (the shared kit of a drum part, else the track). At every splice and at the
// punch-out the controllers, pedals and bend are brought to a state the music really had there;
// a boundary where that cannot be known is refused rather than guessed. The music outside the
// range stays as it sounded. Everything happens on copies; a refusal (RecordingStateError) or a
// cancel (RecordingCompRenderCancelled) leaves the caller's song and state untouched.
//
// The comp replaces existing MIDI in its range. `capsules` are the songs of the state's MIDI
// sources; the progress report counts (segment, owner) steps.
[[nodiscard]] CompMaterialization materializeMidiComp(const Song& base, const RecordingSessionState& session,
                                                      const RecordingComp& comp,
                                                      const RecordingCapsuleSongs& capsules,
                                                      const RecordingCompRenderControl& control);

// The MIDI take the segment's pass recorded on the destination. RecordingStateError "The
// selected linked MIDI pass is incomplete." without a lane, "The selected source is not a MIDI
// take." when the lane names anything else.
[[nodiscard]] const RecordingMidiTake& midiTakeForSegment(const RecordingState& state,
                                                          const RecordingGroup& group,
                                                          const RecordingCompSegment& segment,
                                                          std::string_view destinationTrackId);

} // namespace quillvane
