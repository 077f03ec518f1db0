// The engine follows the document: lazy loading, in-place updates and full reloads, the loop and
// the transport commands, with and without an output device.

#include "workspace/core/Workspace.h"

#include "support/NoAudioDevices.h"
#include "support/Refusal.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/PartEdits.h"
#include "document/mixer/MixerValues.h"
#include "document/mixer/RoutingEdits.h"
#include "document/model/Song.h"
#include "engine/device/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using WorkspaceEngineSyncTest = tests::WorkspaceTest;

// Applies a gain change to the first track through Workspace::edit, so it reaches the engine as a
// user's edit would and the engine decides between an in-place update and a reload. It expects the
// song to have at least one track, as the starter project does.
void setFirstTrackGain(Workspace& workspace, double gain)
{
    workspace.edit(
        [gain](Song& song)
        {
            const auto id = song.tracks[0].id;
            applyMixValue(song, mixerChannelState(song, id), MixParameter::gain, gain);
        });
}

TEST_F(WorkspaceEngineSyncTest, PlayLoadsTheSongWithoutADeviceWhenHeadlessAndStopRewinds)
{
    Workspace workspace(true);
    EXPECT_FALSE(workspace.engine.isLoaded());
    setFirstTrackGain(workspace, 0.5); // editing an unloaded engine builds nothing
    EXPECT_FALSE(workspace.engine.isLoaded());

    // The first play is what loads the engine. Headless, it opens no device, so it runs at 44'100
    // Hz without streaming, and it has loaded exactly once.
    workspace.togglePlayback();
    ASSERT_TRUE(workspace.engine.isLoaded());
    EXPECT_EQ(workspace.engine.sampleRate(), 44'100.0);
    EXPECT_FALSE(workspace.engine.isDeviceStreaming());
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_EQ(workspace.engine.diagnostics().loadCount, 1u);

    workspace.togglePlayback();
    EXPECT_FALSE(workspace.engine.isPlaying());

    // Stop, unlike a second toggle, also rewinds: the seek to 3 s is undone back to 0.
    workspace.togglePlayback();
    workspace.engine.seek(3.0);
    workspace.stopTransport();
    EXPECT_FALSE(workspace.engine.isPlaying());
    EXPECT_EQ(workspace.engine.positionSeconds(), 0.0);
}

TEST_F(WorkspaceEngineSyncTest, PlayAndStopWhileAJobRunsLeaveTheTransportAlone)
{
    Workspace workspace(true);
    // While jobRunning is set, play does nothing, so the engine is not even loaded.
    workspace.jobRunning = true;
    workspace.togglePlayback();
    EXPECT_FALSE(workspace.engine.isLoaded());

    workspace.jobRunning = false;
    workspace.togglePlayback();
    workspace.engine.seek(1.5);
    workspace.jobRunning = true;
    // With a job running again, stopTransport and the next toggle are both ignored. The engine
    // stays playing at the 1.5 s it was seeked to.
    workspace.stopTransport();
    workspace.togglePlayback();
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_NEAR(workspace.engine.positionSeconds(), 1.5, 1e-6);
    workspace.jobRunning = false;
}

TEST_F(WorkspaceEngineSyncTest, AMixEditGoesInPlaceAndANewTrackReloadsAtTheSamePosition)
{
    Workspace workspace(true);
    workspace.togglePlayback();
    ASSERT_TRUE(workspace.engine.isPlaying());
    workspace.engine.seek(2.0);
    // These are the baselines. A mix edit must leave the load count alone and bump only the
    // prepared schedule generation, while a structural edit adds one load.
    const auto loads = workspace.engine.diagnostics().loadCount;
    const auto schedules = workspace.engine.diagnostics().preparedScheduleGeneration;

    setFirstTrackGain(workspace, 0.3);
    EXPECT_EQ(workspace.engine.diagnostics().loadCount, loads);
    EXPECT_GT(workspace.engine.diagnostics().preparedScheduleGeneration, schedules);
    EXPECT_TRUE(workspace.engine.isPlaying());

    // A new part changes the track list, which forces a full reload. The reload resumes playing at
    // the 2 s that was seeked to before the mix edit.
    workspace.edit([](Song& song) { addPart(song, 2, "Strings"); });
    EXPECT_EQ(workspace.engine.diagnostics().loadCount, loads + 1);
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_NEAR(workspace.engine.positionSeconds(), 2.0, 1e-6);
}

TEST_F(WorkspaceEngineSyncTest, AReloadKeepsTheSoloAuditionOfBusesThatStillExist)
{
    Workspace workspace(true);
    std::string busA;
    std::string busB;
    workspace.edit(
        [&](Song& song)
        {
            busA = addRoutingNode(song, 0, "Bus A");
            busB = addRoutingNode(song, 0, "Bus B");
        });
    workspace.togglePlayback();
    // Both buses are auditioned solo. After Bus B is removed, the reload keeps only the id that
    // still names a node.
    workspace.engine.setSoloAudition({ busA, busB });
    ASSERT_EQ(workspace.engine.soloAudition().size(), 2u);
    const auto loads = workspace.engine.diagnostics().loadCount;

    workspace.edit([&](Song& song) { removeRoutingNode(song, busB); });
    EXPECT_EQ(workspace.engine.diagnostics().loadCount, loads + 1);
    EXPECT_EQ(workspace.engine.soloAudition(), std::vector<std::string> { busA });
    EXPECT_TRUE(workspace.engine.isPlaying());
}

TEST_F(WorkspaceEngineSyncTest, PatternPlaybackWithoutAFocusedPatternSwitchesOff)
{
    Workspace workspace(true);
    // Pattern playback is switched on, but any edit re-checks it against the selected track. With
    // no pattern there, it drops back to song playback and the two toggle buttons follow.
    workspace.patternPlayback = true;
    workspace.selectedTrackIndex = 6; // an audio track: no pattern to play
    workspace.edit([](Song& song) { song.title = "Any edit"; });
    EXPECT_FALSE(workspace.patternPlayback);
    EXPECT_TRUE(workspace.songPlaybackButton.getToggleState());
    EXPECT_FALSE(workspace.patternPlaybackButton.getToggleState());
}

TEST_F(WorkspaceEngineSyncTest, TheLoopFollowsTheSongsRangeAndTheSwitch)
{
    Workspace workspace(true);
    // Play then pause, so the engine is loaded but stopped before the loop switch is set.
    workspace.togglePlayback();
    workspace.togglePlayback();
    // The starter loops bars 1-4 when looping is on; off, play runs past them.
    workspace.loopEnabled = true;
    // The switch reaches the engine through syncTransport. A play started at 20 s then lies
    // outside bars 1-4.
    workspace.syncTransport();
    workspace.engine.seek(20.0);
    workspace.togglePlayback();
    // Headless, nothing renders, so the position stays where play put it: a start outside the
    // loop jumps to its start.
    EXPECT_NEAR(workspace.engine.positionSeconds(), 0.0, 1e-6);
    workspace.stopTransport();

    // With looping off, the same start at 20 s is kept as it is.
    workspace.loopEnabled = false;
    workspace.syncTransport();
    workspace.engine.seek(20.0);
    workspace.togglePlayback();
    EXPECT_NEAR(workspace.engine.positionSeconds(), 20.0, 1e-6);
}

TEST_F(WorkspaceEngineSyncTest, WithoutASoundCardPlayRefusesAndStaysStopped)
{
    Workspace workspace(false);
    // This device type offers no output. Play still loads the song, but it reports the shown
    // failure and the transport stays stopped.
    workspace.engine.installSyntheticDeviceType(std::make_unique<tests::NoDeviceType>());
    EXPECT_EQ(tests::failure([&] { workspace.togglePlayback(); }),
              "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.");
    EXPECT_TRUE(workspace.engine.isLoaded());
    EXPECT_FALSE(workspace.engine.isPlaying());
}

TEST_F(WorkspaceEngineSyncTest, WithAnOutputDevicePlayStreamsOnIt)
{
    Workspace workspace(false);
    auto device = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    workspace.engine.installSyntheticDeviceType(
        std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
    // With the fake output, play starts the device exactly once and installs an audio callback on
    // it.
    workspace.togglePlayback();
    EXPECT_TRUE(workspace.engine.isDeviceStreaming());
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_EQ(device->startCount, 1);
    EXPECT_NE(device->callback, nullptr);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
