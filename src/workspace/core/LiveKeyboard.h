#pragma once

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{

// The MIDI velocity of an on-screen or computer key pressed with a velocity of 0 to 1: times 127,
// truncated, so the softest touches give 0, which the live engine plays as a note-off.
[[nodiscard]] inline int liveNoteVelocity(float velocity) noexcept
{
    if (!std::isfinite(velocity))
        return 0;
    return static_cast<int>(std::clamp(velocity, 0.0f, 1.0f) * 127.0f);
}

} // namespace quillvane::desktop
