#pragma once

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"

#include <memory>

namespace quillvane
{

// The state, the originals held for its sources and the Song must agree before anything is
// written or handed out: exactly one original per source, each with the metadata its descriptor
// states (frame and byte counts as the asset itself reports them), and every MIDI source backed
// by the capsule it names. Refusals (RecordingStateError): those of validateRecordingState,
// "Retained recording sources are missing.", "Recording source/provenance maps are incomplete or
// contain orphan entries.", "Retained original audio is missing.", "Retained original audio
// metadata differs.", "MIDI original lacks immutable capsule provenance. Prepare it before
// attaching takes.", "MIDI capsule provenance differs from its captured source.", then those of
// validateRecordingStateForSong.
void validateRetainedSources(const RecordingState& state, const Song& song,
                             const std::shared_ptr<const RecordingSessionResources>& resources);

} // namespace quillvane
