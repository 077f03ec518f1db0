#pragma once

#include "document/session/EditContext.h"
#include "engine/capture/PreparedAudioCapture.h"
#include "engine/capture/RecordingRequest.h"
#include "engine/live/LiveCaptureSnapshot.h"
#include "recording/RecordingProjectSave.h"
#include "recording/capture/CapturedMidiPass.h"
#include "recording/capture/RecordedAudioPass.h"
#include "recording/plan/RecordingPlan.h"
#include "workspace/core/Workspace.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
struct Song;
struct RecordingSessionState;
} // namespace quillvane

namespace quillvane::desktop
{

// Where a track recording stands. The number is what is stored and compared; the phases move
// only forward, except that a failed or cancelled publication returns to Captured.
enum class TrackRecordingPhase : std::uint32_t
{
    Starting = 0,         // waits until the engines report no capture in progress
    PreparingStorage = 1, // the storage preparation job runs
    Capturing = 2,        // capture runs, the count-in first
    Stopping = 3,         // asked to stop; waits for the engines to finish
    Cancelling = 4,       // cancelled before capture; waits for the engines to finish
    Captured = 5,         // collected; awaits publication (and the phase a failed publication returns to)
    Publishing = 6,       // the publication job runs
    SavingRecovery = 7,   // the publication job saves the originals for recovery only
};

// One recording of every armed track, from Record until its takes are committed or it is
// abandoned. The Workspace holds it through a shared pointer (empty when none runs); jobs and
// their completions hold further references, so a completion finds out whether its recording is
// still the Workspace's by comparing pointers. Message thread only, except `cancelRequested`.
struct Workspace::TrackRecording
{
    TrackRecordingPhase phase = TrackRecordingPhase::Starting;
    EditContext editContext; // with the song snapshot taken at the start
    RecordingPlan plan;
    std::vector<std::string> midiDestinations; // track ids, in track order
    std::vector<AudioRecordingDestination> audioDestinations;
    std::vector<CapturedMidiPass> midiTakes;    // one per MIDI destination and pass, once collected
    std::vector<RecordedAudioPass> audioPasses; // one per audio destination and pass, once collected
    LiveCaptureSnapshot captureSnapshot;        // the latest view of the running MIDI capture
    std::uint64_t inputRevision = 0;
    std::uint64_t latencyIdentity = 0;
    std::int32_t countInBars = 0;
    bool interrupted = false; // stopped before its natural end
    bool captureFinished = false;
    bool midiCollected = false;
    bool audioCollected = false;
    bool compApplied = false;
    std::atomic<bool> cancelRequested { false };         // read by job workers through their storage options
    std::optional<PreparedAudioRecording> preparedAudio; // the engine's validated audio request
    std::shared_ptr<PreparedAudioCapture> audioStorage;  // started by the storage preparation job
    std::shared_ptr<const Song> publishedSong;
    std::shared_ptr<const RecordingSessionState> publishedState;
    std::filesystem::path originalsPath;
    std::filesystem::path editPath;
    std::filesystem::path workspaceOverride; // honoured only by a headless Workspace
    std::optional<RecordingProjectPublication> publication;
    std::string outcomeMessage;
    std::string jobError;
    std::string startedAt; // local time, "%Y-%m-%d %H:%M:%S.mmm"
    std::vector<std::string> notices;
    std::vector<std::string> captureNotices;
    std::uint64_t takeId = 0; // the engines' id of the running take
};

} // namespace quillvane::desktop
