#pragma once

#include "document/model/Song.h"
#include "recording/capture/CapturedMidiPass.h"
#include "recording/capture/RecordedAudioPass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct RecordingSessionState;

// What a finished track recording hands to the job that publishes it: the song when recording
// began, the song the publication builds on, the recordings of the edit context, where the
// material was recorded and what was captured.
struct TrackRecordingCapture
{
    Song startSnapshot;
    Song baseSong;
    std::shared_ptr<const RecordingSessionState> resources;
    std::vector<std::string> audioDestinations; // track ids
    std::vector<std::string> midiDestinations;  // track ids
    std::vector<RecordedAudioPass> audioTakes;
    std::vector<CapturedMidiPass> midiTakes;
    bool cleanFinish = false;
    std::string failureText;

    // Proves that every destination still exists in both songs as the same kind (0 MIDI, 1 audio)
    // of editable, unlocked, unfrozen track, and that nothing the recording relied on changed:
    // an audio destination keeps its clips and kit owner, a MIDI destination its take context.
    // At most 64 destinations, each named once. Throws the first refusal; reads only.
    void checkDestinations(const std::vector<std::string>& destinations, std::int32_t kind) const;
};

// The most destinations one recording may have per kind.
inline constexpr std::size_t maxRecordingDestinations = 64;

// RecordingStateError when a retained recording starting at `startTick` and lasting
// `durationSeconds` reaches into a locked section. Compared in seconds, so a recording that ends
// exactly where a locked section starts, or starts where one ends, passes.
void requireOutsideLockedSections(const Song& song, std::int64_t startTick, double durationSeconds);

} // namespace quillvane
