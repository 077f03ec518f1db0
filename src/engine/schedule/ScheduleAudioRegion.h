#pragma once

#include "document/model/AudioClip.h"

#include <cstdint>

namespace quillvane
{

// One audio clip of a node as the schedule plays it: its frame count already extended by the
// frozen instrument release it carries, and its bounds in samples.
struct ScheduleAudioRegion
{
    AudioClip clip;
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    bool hasRelease = false;

    bool operator==(const ScheduleAudioRegion&) const = default;
};

// The source frames, counted from the clip's offset, that a region plays within samples
// [rangeStart, rangeStart + length) of a schedule at scheduleRate, two frames of interpolation
// included and mirrored for a reversed clip; empty (first == last) when it plays none.
struct RegionFrames
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
[[nodiscard]] RegionFrames regionFramesInRange(const ScheduleAudioRegion& region, std::int64_t rangeStart,
                                               std::int64_t length, double scheduleRate) noexcept;

} // namespace quillvane
