#pragma once

#include <string>

namespace quillvane
{

// How clip edits address a MIDI clip: by the ids of its track and of the clip, never by index,
// so a reference prepared before another edit either still finds its clip or is refused.
struct ClipRef
{
    std::string trackId;
    std::string clipId;

    bool operator==(const ClipRef&) const = default;
};

} // namespace quillvane
