#pragma once

#include "document/recordings/RecordingCapsuleSongs.h"
#include "recording/RecordingCompRender.h"
#include "recording/comps/CompMaterialization.h"

#include <cstdint>

namespace quillvane
{

struct AudioClip;
struct RecordingSessionState;
struct Song;

// Making an audio comp audible: the comp is rendered from the retained originals into one new
// clip per destination track over the group's range, the clips earlier versions of the comp put
// there are removed, and whatever else the range covers on a destination is punched out (its
// parts before and after the range stay). A clip of another group's comp that gets punched
// displaces that group: it keeps its takes but no longer claims a comp. Everything happens on
// copies; a refusal (RecordingStateError) or a cancel (RecordingCompRenderCancelled) leaves the
// caller's song and state as they were.

// `capsules` are the MIDI capsule songs the state is validated against, `takeAudio` the PCM of
// its audio sources. `changed` is false when the comp is already audible as given and nothing
// else plays in its range.
[[nodiscard]] CompMaterialization materializeAudioComp(const Song& base, const RecordingSessionState& session,
                                                       const RecordingComp& comp,
                                                       const RecordingCapsuleSongs& capsules,
                                                       const RecordingTakeAudio& takeAudio,
                                                       const RecordingCompRenderControl& control);

// The part of `clip` that keeps source frames [from, to) of its window (counted in play order),
// placed over [startTick, endTick) when it follows tempo. Refuses a piece that would cut through
// an existing fade, or a Follow-tempo piece whose current render it cannot keep exactly. The
// piece drops the fade on a cut side; with `newId` it gets a fresh "clip-" identity.
[[nodiscard]] AudioClip cropAudioClipForPunch(const Song& song, const AudioClip& clip, std::uint64_t from,
                                              std::uint64_t to, std::int64_t startTick, std::int64_t endTick,
                                              bool newId);

} // namespace quillvane
