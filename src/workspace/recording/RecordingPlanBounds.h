#pragma once

#include "engine/capture/RecordingRequest.h"

namespace quillvane
{
struct RecordingPlan;
}

namespace quillvane::desktop
{

// The plan as both engines receive it: punch and loop ranges, the pass limit, and that the take
// ends by itself at its resolved end (the arrangement end for a take without punch or loop).
// The engines compare what their audio and MIDI sides were given, so every start builds its
// bounds here.
[[nodiscard]] RecordingBounds recordingBounds(const RecordingPlan& plan) noexcept;

} // namespace quillvane::desktop
