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
};

} // namespace quillvane
