#pragma once

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/recordings/RecordingCapsuleSongs.h"
#include "document/recordings/RecordingState.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quillvane
{

// The track of the song with that identity (compared byte for byte); throws
// "Recording destination/source track is absent from its Song." when there is none.
[[nodiscard]] const Track& findRecordingTrack(const Song& song, std::string_view trackId);

// Runs validateRecordingState, then checks the state against the base Song it belongs to and
// against the Songs of its MIDI source capsules: retained sources against the base's assets of
// the same identity, destination tracks (kind, owner role, drum-part owners), group extents
// against the base arrangement and its tempo, MIDI takes against their capsules, and every
// base artifact that a comp owns. The first broken rule throws RecordingStateError; a base
// Song whose tempo or meter map cannot be built throws std::invalid_argument from the Song.
void validateRecordingStateForSong(const RecordingState& state, const Song& base,
                                   const RecordingCapsuleSongs& capsules);

} // namespace quillvane
