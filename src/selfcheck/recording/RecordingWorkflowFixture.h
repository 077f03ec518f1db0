#pragma once

#include "document/model/Song.h"
#include "engine/device/AudioDeviceSettings.h"
#include "recording/inputs/TrackAudioInputs.h"
#include "recording/inputs/TrackMidiInputs.h"
#include "workspace/recording/TrackRecordingState.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
class DocumentWindow;
} // namespace juce

namespace quillvane
{
class RecordingSessionState;
} // namespace quillvane

namespace quillvane::desktop
{

struct SyntheticRecordingInput;

// The recording workflow check's shared fixture: a three-track song (one MIDI track, a mono and
// a stereo audio track), a synthetic two-channel audio interface, the inputs that arm all three
// tracks, and the headless Workspaces the sub-checks record into. Message thread only.

inline constexpr const char* recordingFixtureMidiTrack = "recording-test-midi";
inline constexpr const char* recordingFixtureMonoTrack = "recording-test-mono";
inline constexpr const char* recordingFixtureStereoTrack = "recording-test-stereo";
inline constexpr const char* recordingFixtureInterfaceName = "Synthetic recording interface";
inline constexpr const char* recordingFixtureInterfaceId = "synthetic:recording";

// Count-in choices as the Count-in box offers them.
inline constexpr int countInOff = 1;
inline constexpr int countInOneBar = 2;
inline constexpr int countInTwoBars = 3;

struct RecordingWorkflowFixture
{
    Song song;
    AudioInputEndpoint endpoint;
    TrackMidiInput midiInput;    // the MIDI track: armed, computer keys, all channels
    TrackAudioInput monoInput;   // the mono track: physical channel 2
    TrackAudioInput stereoInput; // the stereo track: physical channels 7 and 2
};

// The fixture; its song passes the project serialization rules (std::runtime_error otherwise).
[[nodiscard]] RecordingWorkflowFixture makeRecordingWorkflowFixture();

// A copy of the fixture song keeping only its first `trackCount` tracks.
[[nodiscard]] Song recordingFixtureSongWithTracks(const RecordingWorkflowFixture& fixture,
                                                  std::size_t trackCount);

// A headless Workspace with its timer stopped, so that only the check polls its recording.
[[nodiscard]] std::unique_ptr<Workspace> makeRecordingCheckWorkspace();

// Opens a copy of `song` untitled and without recordings, selects track `selectedTrack`,
// refreshes, loads the engine render-only at 8,000 Hz and resets the track inputs.
void openRecordingCheckSong(Workspace& workspace, const Song& song, int selectedTrack);

// The engine's synthetic interface and the Workspace's endpoint list = [fixture endpoint].
void useSyntheticRecordingInterface(Workspace& workspace, const RecordingWorkflowFixture& fixture,
                                    const std::vector<std::int32_t>& channels, std::int32_t inputLatency,
                                    std::int32_t outputLatency);

// Sets one track's MIDI or audio input for the open document; std::runtime_error when refused.
void setRecordingMidiInput(Workspace& workspace, const std::string& trackId, const TrackMidiInput& input);
void setRecordingAudioInput(Workspace& workspace, const std::string& trackId, const TrackAudioInput& input);

// Chooses a count-in item without a change message (the Record command reads it).
void selectCountIn(Workspace& workspace, int itemId);

// The main Workspace W of the recording workflow check, shown in its window, with the fixture
// open, all three tracks armed on the synthetic interface and its synthetic input ready
// (0.125 on physical channel 2, -0.25 on channel 7). Destroying it unloads the engine and
// closes the window before the Workspace goes.
struct RecordingWorkflowRun
{
    RecordingWorkflowRun();
    ~RecordingWorkflowRun();
    RecordingWorkflowRun(const RecordingWorkflowRun&) = delete;
    RecordingWorkflowRun& operator=(const RecordingWorkflowRun&) = delete;

    RecordingWorkflowFixture fixture;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<SyntheticRecordingInput> input;

    // Left by the linked recording that is published (after its cancelled publication) for the
    // checks that follow it: that recording and the recording companion it committed.
    std::shared_ptr<Workspace::TrackRecording> published;
    std::shared_ptr<const RecordingSessionState> publishedCompanion;
};

// Builds W (runs the Browser checks once its window shows, as the workflow check does) and
// opens the fixture in it.
[[nodiscard]] std::unique_ptr<RecordingWorkflowRun>
startRecordingWorkflowRun(bool runBrowserChecksFirst = true);

} // namespace quillvane::desktop
