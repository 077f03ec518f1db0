// The transport's clock in a shown Workspace, kept current by the real 20 Hz timer while pattern
// playback plays a long pattern.

#include "workspace/core/StarterSong.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixture members live for the whole test; `gui` is declared first, so JUCE is initialised before
// the song rules are installed and shut down after they are removed.
class TransportClockWindowTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
};

// The starter song with its first part's pattern drawn out to 40 bars (80 seconds at 120 BPM) in
// a 48-bar arrangement, so that the pattern plays past a minute.
Song songWithALongPattern()
{
    Song song = starterSong();
    // 48 bars of 3840 ticks each gives an explicit end of 184,320 ticks, which matches
    // `arrangementBars`.
    song.arrangementBars = 48;
    song.explicitEndTick = 48 * 3840;
    MidiClip& clip = song.tracks[0].midiClips[0];
    MidiPattern* pattern = song.findPattern(clip.patternId);
    // 40 × 3840 = 153,600 ticks. The clip takes the same length, so its placement covers the whole
    // drawn-out pattern.
    pattern->length = 40 * 3840;
    clip.length = pattern->length;
    // Runs after both lengths are set, so the expansion works from the final pattern and clip
    // lengths.
    expandPatternPlacements(song);
    return song;
}

TEST_F(TransportClockWindowTest, TheClockShowsWherePatternPlaybackIs)
{
    // `ASSERT_NO_FATAL_FAILURE` stops this test if `requireDisplay` reported a fatal failure.
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());

    Workspace workspace(true);
    const tests::ui::ShownWindow window(workspace);
    // The Workspace's own startup job has to finish before a document is opened into it.
    waitForWorkspaceJob(workspace);
    workspace.showStartPage(false);
    workspace.documentSession.open(songWithALongPattern(), std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.refresh();
    // The test stops here if selecting track 0 and refreshing left the piano roll without a
    // focused pattern.
    ASSERT_NE(workspace.pianoRoll->focusedPattern(), nullptr);

    workspace.positionDisplayChooser.setSelectedId(2, juce::dontSendNotification); // "Clock"
    workspace.prepareTransport();
    workspace.setPatternPlayback(true);
    ASSERT_TRUE(workspace.patternPlayback);
    // 65.25 s is past one minute but inside the 80 s the pattern lasts.
    workspace.engine.seek(65.25);

    // Waiting for three more timer ticks (about 150 ms at 20 Hz) gives the clock label time to be
    // refreshed by the timer rather than by this call.
    const auto ticks = workspace.tickCount;
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return workspace.tickCount >= ticks + 3; }));
    // 65.25 seconds is shown as 1 minute and 5.250 seconds, with both minutes and seconds padded
    // to two digits.
    EXPECT_EQ(workspace.positionLabel.getText(), "01:05.250");
    EXPECT_EQ(workspace.positionModeLabel.getText(), "MINUTES / SECONDS");
    EXPECT_TRUE(workspace.patternPlaybackButton.getToggleState());
    EXPECT_FALSE(workspace.songPlaybackButton.getToggleState());
    EXPECT_EQ(workspace.positionLabel.getFont().getTypefaceName(),
              juce::Font::getDefaultMonospacedFontName());

    // Pending messages are flushed so the snapshot shows the last repaint.
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace), "transport-clock.png"));
}

TEST_F(TransportClockWindowTest, TheLiveKeyboardOpensInItsOwnWindowAndItsCloseButtonHidesIt)
{
    ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());

    Workspace workspace(true);
    const tests::ui::ShownWindow window(workspace);
    waitForWorkspaceJob(workspace);
    workspace.showStartPage(false);

    workspace.liveKeyboardButton.triggerClick();
    // The keyboard window is created and shown through the message loop, so the test polls until
    // it exists and is showing.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] { return workspace.keyboardWindow != nullptr && workspace.keyboardWindow->isShowing(); }));
    EXPECT_TRUE(workspace.keyboardVisible);
    EXPECT_TRUE(workspace.liveKeyboardButton.getToggleState());
    EXPECT_EQ(workspace.keyboardWindow->getName(), "Live keyboard");
    // 720 × 230 is the panel size the keyboard window hosts; the snapshot below is taken of this
    // panel alone.
    EXPECT_EQ(workspace.keyboardPanel.getWidth(), 720);
    EXPECT_EQ(workspace.keyboardPanel.getHeight(), 230);
    EXPECT_TRUE(workspace.keyboardComponent.isShowing());
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace.keyboardPanel), "live-keyboard.png"));

    // Holds middle C on channel 1 so the close can be checked to release held notes.
    workspace.keyboardState.noteOn(1, 60, 0.9f);
    // Called directly instead of clicking the title bar. A single call hides the window and clears
    // both the visible flag and the toggle.
    workspace.keyboardWindow->closeButtonPressed();
    EXPECT_FALSE(workspace.keyboardVisible);
    EXPECT_FALSE(workspace.keyboardWindow->isVisible()) << "hidden, kept for the next show";
    EXPECT_FALSE(workspace.liveKeyboardButton.getToggleState());
    EXPECT_FALSE(workspace.keyboardState.isNoteOn(1, 60));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
