// The "Recording saved for recovery" box as a musician meets it: a captured recording whose
// project was edited afterwards is saved for recovery only, and the box says where. A snapshot
// of the box goes to build/ui-shots/recording-saved-for-recovery.png.

#include "workspace/recording/TrackRecordingState.h"

#include "platform/Sha256.h"

#include "document/support/PatternTestSongs.h"
#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/InstalledSongRulesScope.h"
#include "support/TemporaryDirectory.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/ShownWorkspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Extends the shown-workspace fixture with GUI initialisation, installed song rules, a scratch
// directory for the recording's files, and a synthetic mouse for the box's buttons.
class RecordingRecoveryWindowTest : public tests::ShownWorkspaceTest
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::TemporaryDirectory scratch;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(RecordingRecoveryWindowTest, AnEditAfterCaptureSavesTheTakesForRecoveryAndSaysWhere)
{
    Workspace& ws = *workspace;
    Song song = testing::takeSong();
    song.tracks.push_back(test::audioTrack("voc"));
    // The bar count is recomputed after the "voc" track is added.
    song.arrangementBars = song.arrangementBarCount();
    ws.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    ws.refresh();

    // One collected pass of "lead" and "voc", as the poll leaves it.
    auto recording = std::make_shared<Workspace::TrackRecording>();
    recording->phase = TrackRecordingPhase::Captured;
    // The edit context is captured before the rename below. After that commit it no longer matches
    // the session, which is the condition under which this test expects stopping to save for
    // recovery only.
    recording->editContext = ws.documentSession.captureEditContext({}, true);
    recording->midiDestinations = { "lead" };
    recording->audioDestinations = { AudioRecordingDestination { "voc", {}, 0, -1 } };
    recording->captureFinished = true;
    recording->workspaceOverride = scratch.path() / "recording-root";
    std::filesystem::create_directories(recording->workspaceOverride);
    recording->startedAt = "2026-12-15 05:40:00.123";
    auto media = std::make_shared<AudioAsset>();
    media->id = "take-voc";
    media->name = "Voc take";
    media->sampleRate = 48'000;
    media->channels = 1;
    // 24,000 mono samples at 48,000 Hz make half a second of audio, matching length and
    // captureEnd. The checksum is taken over these same sample bytes.
    media->floatSamples.assign(24'000, 0.25f);
    media->checksum = platform::sha256Hex(testing::floatPcmBytes(media->floatSamples));
    RecordedAudioPass audio;
    audio.trackId = "voc";
    audio.media = media;
    audio.length = 24'000;
    // Both passes span ticks 3,840 to 4,800.
    audio.startTick = 3'840;
    audio.timelineStart = 2.0;
    audio.captureEnd = 24'000;
    audio.endTick = 4'800;
    audio.complete = 1;
    recording->audioPasses = { audio };
    CapturedMidiPass midi;
    midi.trackId = "lead";
    midi.startTick = 3'840;
    midi.endTick = 4'800;
    midi.endSample = 24'000;
    midi.complete = true;
    midi.midi.notes = { testing::takeNote(3'940, 200, 60) };
    recording->midiTakes = { midi };
    ws.trackRecording = recording;

    Song edited = ws.documentSession.song();
    edited.title = "Edited after capture";
    ASSERT_TRUE(
        ws.documentSession.commitEdit(edited, ws.documentSession.captureEditContext({}, false), "Rename"));
    // Stopping with the stale context is expected to produce the recovery box, clear
    // trackRecording and create originalsPath.
    ws.stopTrackRecording();

    ASSERT_TRUE(tests::ui::dispatchUntil(
        [] { return tests::shownAlert("Recording saved for recovery") != nullptr; }));
    juce::AlertWindow* box = tests::shownAlert("Recording saved for recovery");
    for (const char* button : { "Show recovery folder", "Keep working" })
        EXPECT_NE(tests::alertButton(*box, button), nullptr) << button;
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*box), "recording-saved-for-recovery.png"));
    EXPECT_TRUE(ws.statusLine.getText().startsWith("Recording recovery saved: ")) << ws.statusLine.getText();
    EXPECT_EQ(ws.trackRecording, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(recording->originalsPath));

    // Answering "Keep working" closes the box.
    mouse.click(*tests::alertButton(*box, "Keep working"));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(tests::shownAlert("Recording saved for recovery"), nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
