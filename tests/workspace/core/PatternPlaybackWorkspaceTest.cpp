// Pattern playback and the live keyboard in a headless Workspace, and the tick that follows
// them.

#include "workspace/core/Workspace.h"

#include "support/Refusal.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "workspace/pianoroll/PianoRoll.h"

#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using PatternPlaybackWorkspaceTest = tests::WorkspaceTest;

// With no focused pattern, turning pattern playback on must fail and leave song playback, its
// position and the engine's loads untouched.
TEST_F(PatternPlaybackWorkspaceTest, WithoutAPatternNothingStops)
{
    Workspace workspace(true);
    workspace.togglePlayback();
    workspace.engine.seek(4.0);
    workspace.selectedTrackIndex = 1'000; // no track: the piano roll shows no pattern
    ASSERT_EQ(workspace.pianoRoll->focusedPattern(), nullptr);
    // The load count is sampled so the test can show the failed switch loaded nothing into the
    // engine.
    const auto loads = workspace.engine.diagnostics().loadCount;

    // tests::failure returns the message the call reported.
    EXPECT_EQ(tests::failure([&] { workspace.setPatternPlayback(true); }),
              "Select a MIDI pattern to audition.");
    EXPECT_FALSE(workspace.patternPlayback);
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_NEAR(workspace.engine.positionSeconds(), 4.0, 1e-6);
    EXPECT_EQ(workspace.engine.diagnostics().loadCount, loads);
}

// From stopped, pattern playback stays stopped, moves to 0 and saves the song position of 6
// seconds. A second "on" must neither reload, seek nor overwrite the saved position.
TEST_F(PatternPlaybackWorkspaceTest, OnWhileStoppedStaysStoppedAtTheStartAndASecondOnDoesNothing)
{
    Workspace workspace(true);
    ASSERT_NE(workspace.pianoRoll->focusedPattern(), nullptr);
    workspace.prepareTransport();
    workspace.engine.seek(6.0);

    workspace.setPatternPlayback(true);
    EXPECT_TRUE(workspace.patternPlayback);
    EXPECT_FALSE(workspace.engine.isPlaying());
    EXPECT_EQ(workspace.engine.positionSeconds(), 0.0);
    EXPECT_NEAR(workspace.savedSongPosition, 6.0, 1e-6);
    // The engine's song has the pattern's length but every document track.
    const Song played = workspace.engineSong();
    EXPECT_EQ(arrangementEndTick(played), workspace.pianoRoll->focusedPattern()->length)
        << "the pattern plays";
    EXPECT_EQ(played.tracks.size(), workspace.documentSession.song().tracks.size());

    const auto loads = workspace.engine.diagnostics().loadCount;
    // The position is moved to 1 second so the test can show that the second "on" does not seek
    // back to 0.
    workspace.engine.seek(1.0);
    workspace.setPatternPlayback(true);
    EXPECT_EQ(workspace.engine.diagnostics().loadCount, loads);
    EXPECT_NEAR(workspace.engine.positionSeconds(), 1.0, 1e-6);
    EXPECT_NEAR(workspace.savedSongPosition, 6.0, 1e-6);
}

// Turning pattern playback off while playing keeps playing and returns to the saved song position
// of 5 seconds.
TEST_F(PatternPlaybackWorkspaceTest, OffWhilePlayingResumesTheSongWhereItWasOrAtItsEnd)
{
    Workspace workspace(true);
    workspace.togglePlayback();
    workspace.engine.seek(5.0);
    workspace.setPatternPlayback(true);
    EXPECT_TRUE(workspace.engine.isPlaying()) << "playing on, now the pattern";
    EXPECT_EQ(workspace.engine.positionSeconds(), 0.0);

    workspace.setPatternPlayback(false);
    EXPECT_FALSE(workspace.patternPlayback);
    EXPECT_TRUE(workspace.engine.isPlaying());
    EXPECT_NEAR(workspace.engine.positionSeconds(), 5.0, 1e-6);

    // The song became shorter than where it was left: it resumes at its end.
    workspace.setPatternPlayback(true);
    // A saved position far beyond the song's end is expected to be clamped to the seconds at the
    // arrangement's end tick.
    workspace.savedSongPosition = 1.0e6;
    workspace.setPatternPlayback(false);
    const Song& song = workspace.documentSession.song();
    EXPECT_NEAR(workspace.engine.positionSeconds(), secondsAtTick(song, arrangementEndTick(song)), 1e-6);
    EXPECT_TRUE(workspace.engine.isPlaying());
}

// While a job runs the switch is refused, and the engine is left unloaded, showing nothing was
// built.
TEST_F(PatternPlaybackWorkspaceTest, SwitchingWhileEditingIsRefusedChangesNothing)
{
    Workspace workspace(true);
    workspace.jobRunning = true;
    workspace.setPatternPlayback(true);
    EXPECT_FALSE(workspace.patternPlayback);
    EXPECT_FALSE(workspace.engine.isLoaded());
    workspace.jobRunning = false;
}

TEST_F(PatternPlaybackWorkspaceTest, LiveKeysPlayUnlessAJobRunsAndHidingTheKeyboardLetsGo)
{
    Workspace workspace(true);
    workspace.jobRunning = true;
    // A note-on while a job runs is dropped, so the engine is never loaded.
    workspace.keyboardState.noteOn(1, 60, 0.8f);
    EXPECT_FALSE(workspace.engine.isLoaded()) << "a note-on during a job is dropped";
    // The matching note-off is still sent and must not throw even though its note-on was dropped.
    EXPECT_NO_THROW(workspace.keyboardState.noteOff(1, 60, 0.0f)) << "its note-off is still sent";
    workspace.jobRunning = false;

    // Once no job runs, the first note-on loads the engine so the key can sound.
    workspace.keyboardState.noteOn(1, 62, 1.0f);
    EXPECT_TRUE(workspace.engine.isLoaded()) << "the first key makes the output ready";
    ASSERT_TRUE(workspace.keyboardState.isNoteOn(1, 62));

    // Visibility and the toggle are set by hand without opening the window. Hiding must then
    // release held notes, clear both and still not create the window.
    workspace.keyboardVisible = true;
    workspace.liveKeyboardButton.setToggleState(true, juce::dontSendNotification);
    workspace.setKeyboardVisible(false);
    EXPECT_FALSE(workspace.keyboardState.isNoteOn(1, 62)) << "held keys are forgotten";
    EXPECT_FALSE(workspace.keyboardVisible);
    EXPECT_FALSE(workspace.liveKeyboardButton.getToggleState());
    EXPECT_EQ(workspace.keyboardWindow, nullptr) << "hiding never makes the window";
}

TEST_F(PatternPlaybackWorkspaceTest, TheTickFollowsPatternPlaybackAndTheTransportsGate)
{
    Workspace workspace(true);
    // Item id 2 selects the minutes display, so 1.25 seconds reads "00:01.250".
    workspace.positionDisplayChooser.addItem("Minutes", 2);
    workspace.positionDisplayChooser.setSelectedId(2, juce::dontSendNotification);
    workspace.prepareTransport();
    workspace.setPatternPlayback(true);
    workspace.engine.seek(1.25);
    // Forty timer callbacks; tickCount is expected to count each one.
    for (int tick = 0; tick < 40; ++tick)
        workspace.timerCallback();
    EXPECT_EQ(workspace.positionLabel.getText(), "00:01.250");
    EXPECT_EQ(workspace.positionModeLabel.getText(), "MINUTES / SECONDS");
    // While pattern playback is on, the tempo chooser shows patternPlaybackBpm to two decimals.
    EXPECT_EQ(workspace.tempoChooser.getText(), juce::String(workspace.patternPlaybackBpm, 2));
    EXPECT_TRUE(workspace.patternPlaybackButton.isEnabled());
    EXPECT_TRUE(workspace.goToStartButton.isEnabled());
    EXPECT_EQ(workspace.tickCount, 40u);

    // A single tick during a job disables the transport buttons, both playback buttons and the
    // count-in chooser.
    workspace.jobRunning = true;
    workspace.timerCallback();
    for (juce::Button* button : { &workspace.goToStartButton, &workspace.barBackButton,
                                  &workspace.barForwardButton, &workspace.goToEndButton })
        EXPECT_FALSE(button->isEnabled()) << button->getButtonText();
    EXPECT_FALSE(workspace.songPlaybackButton.isEnabled());
    EXPECT_FALSE(workspace.patternPlaybackButton.isEnabled());
    EXPECT_FALSE(workspace.countInChooser.isEnabled());
    workspace.jobRunning = false;

    // With no track selected there is no pattern. After the job ends the transport comes back, but
    // the pattern playback button stays disabled.
    workspace.selectedTrackIndex = 1'000;
    workspace.timerCallback();
    EXPECT_TRUE(workspace.goToStartButton.isEnabled());
    EXPECT_FALSE(workspace.patternPlaybackButton.isEnabled()) << "no pattern to play";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
