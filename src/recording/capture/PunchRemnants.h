#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;

// Cuts one piece out of an existing clip: source frames [firstFrame, endFrame) counted from the
// clip's first frame, placed over song ticks [startTick, endTick) (the ticks matter only for a
// Follow-tempo clip). It refuses pieces that would cut through fades or a Follow-tempo render.
using PunchRemainderCrop =
    std::function<AudioClip(const Song& song, const AudioClip& clip, std::uint64_t firstFrame,
                            std::uint64_t endFrame, std::int64_t startTick, std::int64_t endTick)>;

// What remains of an existing audio clip around a punch from `punchIn` to `punchOut` (seconds):
// nothing when the punch covers it, else the piece before the punch (keeping the clip's id) and
// the piece after it (a new id from `freshClipId` when a left piece exists), left first. A
// Fixed-audio punch is rounded to frames, down at the punch-in and up at the punch-out; a
// Follow-tempo punch must fall on exact ticks and is measured on the render's frame grid.
// Refuses a locked clip, track or section, a clip linked to an audio timing group, a stale
// Follow-tempo render and a Follow-tempo boundary between ticks.
[[nodiscard]] std::vector<AudioClip> punchRemnants(const Song& song, const Track& track,
                                                   const AudioClip& clip, double punchIn, double punchOut,
                                                   const PunchRemainderCrop& crop,
                                                   const std::function<std::string()>& freshClipId);

} // namespace quillvane
