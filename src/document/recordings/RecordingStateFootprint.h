#pragma once

#include "document/session/SongFootprint.h"

namespace quillvane
{

struct RecordingState;

// Adds what a Recording State owns on the heap (its texts and sequences, by the footprint rule
// of the song), not the size of the state object itself.
void addRecordingStateExtras(FootprintAccumulator& accumulator, const RecordingState& state);

} // namespace quillvane
