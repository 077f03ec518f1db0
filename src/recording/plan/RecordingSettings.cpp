/*
 * Resets to defaults only for a new identity, then ends the punch at song.tickAtBar(1) or the
 * arrangement end, whichever is earlier.
 */
#include "recording/plan/RecordingSettings.h"

#include "document/model/Song.h"

#include <algorithm>

namespace quillvane
{

bool RecordingSettings::adoptProject(const Song& song, std::uint64_t identity)
{
    if (projectIdentity == identity)
        return false;
    *this = RecordingSettings {};
    projectIdentity = identity;
    punchOut = std::min(song.tickAtBar(1), arrangementEndTick(song));
    return true;
}

} // namespace quillvane
