#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingState.h"

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct RecordingSessionState;

// What making a comp audible produced, on copies: the caller commits `song` and `state`
// together or drops both. `displacedGroupIds` are the take groups whose comps lost audible
// clips, patterns or lanes to this one; they keep their takes but no longer claim a comp.
struct CompMaterialization
{
    Song song;
    RecordingState state;
    bool changed = false; // false when the comp was already audible as asked
    std::vector<std::string> displacedGroupIds;
};

// The session's recordings after a comp edit gave `edited`: every take group of `previous` is
// still there, every displaced group has let go of what it made audible, and the originals are
// narrowed to what `edited` uses. `originalSong` is the song before the edit; the edit is
// refused without it. RecordingStateError for each broken rule.
[[nodiscard]] std::shared_ptr<const RecordingSessionState>
retainAfterCompEdit(const std::shared_ptr<const RecordingSessionState>& previous,
                    const RecordingState& edited, const std::vector<std::string>& displacedGroupIds,
                    const std::shared_ptr<const Song>& originalSong);

} // namespace quillvane
