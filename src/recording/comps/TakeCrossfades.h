#pragma once

#include "document/recordings/RecordingState.h"
#include "recording/comps/CompDraft.h"

namespace quillvane
{

// The new comp of an audio group with a short linear crossfade on every boundary that choosing a
// take created between two different stretches of sound: 5 ms at the group's rate, shortened to
// the shorter neighbouring segment and halved until the state accepts it (none below 2 frames).
// Boundaries beside silence, inside one continuous stretch of a pass, already present in
// `before` or already crossfaded are left alone; a MIDI comp comes back unchanged. Refusals of
// findCompGroup pass through.
[[nodiscard]] RecordingComp
addTakeCrossfades(const RecordingState& state, const RecordingComp& before, RecordingComp comp,
                  const TakeEditIdentityFactory& factory = randomTakeEditIdentity);

} // namespace quillvane
