#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <vector>

namespace quillvane
{

struct Song;

// The musical-time model of a tempo-following clip. Clip tick x is song tick `start` + x and
// musical tick `offsetTicks` + x of the original (counted from the other end when reversed); the
// warp map turns musical ticks into original frames, and the song's tempo map turns song ticks
// into rendered frames. A render covers a whole window of song ticks, so that trims, splits and
// slips inside it can reuse the same render; every clip of one window agrees on its frame grid.

// The song-tick range one render covers.
struct TempoFollowWindow
{
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;

    bool operator==(const TempoFollowWindow&) const = default;
};

// The whole retained window of the original plus the clip where it reaches beyond it, clipped
// to the arrangement. The clip must follow tempo; nothing is checked.
[[nodiscard]] TempoFollowWindow tempoFollowRenderWindow(const Song& song, const AudioClip& clip);

// A copy of the clip widened to the window.
[[nodiscard]] AudioClip tempoFollowWindowClip(const AudioClip& clip, TempoFollowWindow window);

// The anchors a render of the clip follows: clip ticks and the rendered frame offsets they land
// on, added only where straight lines between anchors would be off by more than a quarter frame.
// Throws std::invalid_argument.
[[nodiscard]] std::vector<TempoAnchor> planTempoFollowRender(const Song& song, const AudioClip& clip);

// A 64-bit fingerprint of the window's musical range and plan; never 0, so a block that was
// never rendered (context 0) never matches. It changes with the tempo map anywhere inside the
// window, not only under the clip.
[[nodiscard]] std::uint64_t tempoFollowRenderIdentity(const Song& song, const AudioClip& clip);

// The same, reusing `clipPlan` (the clip's own plan in this song) when the clip fills its
// window, so that a currency test plans such a clip only once.
[[nodiscard]] std::uint64_t tempoFollowRenderIdentity(const Song& song, const AudioClip& clip,
                                                      const std::vector<TempoAnchor>* clipPlan);

} // namespace quillvane
