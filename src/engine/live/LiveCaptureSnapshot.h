#pragma once

#include "document/model/MidiEvents.h"
#include "engine/capture/AudioCaptureResults.h"
#include "engine/capture/RecordingRequest.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// One pass of one track of a take in progress, for drawing.
struct TrackCaptureSnapshot
{
    std::string trackId;
    std::int32_t passIndex = 0;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    bool open = false; // still being recorded
    bool complete = false;
    std::vector<Note> notes;
    std::vector<int> heldPitches; // keys still down
    bool truncated = false;       // notes left out to keep within the budget
};

// How far a take has got, for drawing it while it runs.
struct LiveCaptureSnapshot
{
    std::uint64_t takeId = 0;
    RecordingBounds bounds;
    bool captureStarted = false;
    bool captureEnded = false;
    bool captureFailed = false;
    std::int32_t passIndex = 0;
    std::int64_t positionTick = 0;
    std::vector<TrackCaptureSnapshot> tracks;
    AudioCaptureProgress audio; // empty unless the take records audio too
};

} // namespace quillvane
