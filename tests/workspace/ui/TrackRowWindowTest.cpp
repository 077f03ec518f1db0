// A track header row in a window, its faders dragged with the mouse: the engine hears the drag,
// the document takes it once at release; and Duplicate Track waits while the user types.

#include "workspace/core/Workspace.h"
#include "workspace/timeline/TrackRow.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Index of the track that most tests drag. SetUp gives it gain 0.5, so the document value, the
// engine value and the dragged value can each be told apart.
constexpr int rowKeysTrack = 2;

class TrackRowWindowTest : public ::testing::Test
{
protected:
    // The display must exist and the engine must be loaded before changeMix sets the gain. steps
    // is read only after that edit, so every test counts undo steps from a song whose gain is
    // already 0.5.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace.ensureAudioOutput();
        ASSERT_TRUE(workspace.engine.isLoaded());
        workspace.changeMix(trackId(rowKeysTrack), MixParameter::gain, 0.5);
        ASSERT_FLOAT_EQ(track(rowKeysTrack).gain, 0.5f);
        steps = workspace.documentSession.undoStepCount();
    }

    // Reads the document's current song by index with no range check, so callers must pass an
    // index that still exists after their own edits.
    [[nodiscard]] const Track& track(int index) const
    {
        return workspace.documentSession.song().tracks[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] std::string trackId(int index) const { return track(index).id; }
    // Looks up the engine's gain by track id; during a drag this can differ from the document's
    // track(index).gain.
    [[nodiscard]] float engineGain(int index) const
    {
        return workspace.engine.trackMixState(trackId(index)).gain;
    }

    // A row of the track, shown at a track header's size in the Workspace's look.
    struct ShownRow
    {
        // The window initializer uses the comma operator to run prepare before ShownWindow
        // receives the row. This works only because row is declared before window, since members
        // initialize in declaration order.
        ShownRow(Workspace& workspace, int index)
            : row(workspace)
            , window((prepare(workspace, index), row), &workspace.theme)
        {
        }
        // The Workspace argument is ignored; prepare sizes the row to a header's 300 by 76 and
        // syncs it to the track index.
        void prepare(Workspace&, int index)
        {
            row.setSize(300, 76);
            row.sync(index);
        }
        Workspace::TrackRow row;
        tests::ui::ShownWindow window;
    };

    // Turns a slider value into a mouse point in the slider's own coordinates: x is the pixel
    // position of that value and y is the slider's vertical middle.
    [[nodiscard]] static juce::Point<float> at(juce::Slider& slider, double value)
    {
        return { static_cast<float>(slider.getPositionOfValue(value)), slider.getHeight() / 2.0f };
    }

    tests::InstalledSongRulesScope rules;
    Workspace workspace { true };
    std::size_t steps = 0;
    tests::ui::SyntheticMouse mouse;
};

// Dragging the gain from 0.5 through 0.65 to 0.8 moves the engine with the pointer. The document
// keeps 0.5 until release, and the release then adds exactly one undo step that matches the fader.
TEST_F(TrackRowWindowTest, AFaderDragIsHeardWhileDraggingAndCommittedOnceAtRelease)
{
    ShownRow shown(workspace, rowKeysTrack);
    juce::Slider& fader = shown.row.volumeSlider;

    mouse.press(fader, at(fader, 0.5));
    mouse.dragTo(fader, at(fader, 0.65));
    mouse.dragTo(fader, at(fader, 0.8));
    tests::ui::dispatchPendingMessages();
    // The tolerance allows for mapping the value through a whole-pixel position and back.
    EXPECT_NEAR(engineGain(rowKeysTrack), 0.8f, 0.01f) << "the engine hears the drag";
    EXPECT_FLOAT_EQ(track(rowKeysTrack).gain, 0.5f) << "the document waits for the release";
    EXPECT_TRUE(shown.row.hasDraft());

    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(shown.row), "track-row.png"));

    mouse.release(fader, at(fader, 0.8));
    tests::ui::dispatchPendingMessages();
    EXPECT_NEAR(track(rowKeysTrack).gain, 0.8f, 0.01f);
    EXPECT_FLOAT_EQ(track(rowKeysTrack).gain, static_cast<float>(fader.getValue()));
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1) << "one drag, one undo step";
    EXPECT_FLOAT_EQ(engineGain(rowKeysTrack), track(rowKeysTrack).gain);
    EXPECT_FALSE(shown.row.hasDraft());
}

// A pan edit commits mid-drag and already takes the undo count to steps + 1. The release is then
// refused with a status message, the gain is not written, and the engine returns to 0.5 while
// keeping pan 0.4.
TEST_F(TrackRowWindowTest, AnotherCommitDuringTheDragIsReportedAtReleaseAndTheEngineGoesBack)
{
    ShownRow shown(workspace, rowKeysTrack);
    juce::Slider& fader = shown.row.volumeSlider;

    mouse.press(fader, at(fader, 0.5));
    mouse.dragTo(fader, at(fader, 0.8));
    workspace.changeMix(trackId(rowKeysTrack), MixParameter::pan, 0.4);
    ASSERT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    // Stderr is captured around the release so the refused commit's output stays out of the test
    // log; its text is not checked.
    testing::internal::CaptureStderr();
    mouse.release(fader, at(fader, 0.8));
    tests::ui::dispatchPendingMessages();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(workspace.statusLine.getText(),
              "The document changed while this edit was being prepared. Try again.");
    EXPECT_FLOAT_EQ(track(rowKeysTrack).gain, 0.5f);
    EXPECT_FLOAT_EQ(track(rowKeysTrack).pan, 0.4f) << "the other edit stays";
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);
    EXPECT_FLOAT_EQ(engineGain(rowKeysTrack), 0.5f);
    EXPECT_FLOAT_EQ(workspace.engine.trackMixState(trackId(rowKeysTrack)).pan, 0.4f);
}

// This time the row is synced between the other edit and the release. The sync ends the preview
// and puts the engine back at once, so the later release commits nothing and reports nothing.
TEST_F(TrackRowWindowTest, ARowSyncedAfterAnotherEditDropsTheDragAndTheEngineGoesBack)
{
    ShownRow shown(workspace, rowKeysTrack);
    juce::Slider& fader = shown.row.volumeSlider;

    mouse.press(fader, at(fader, 0.5));
    mouse.dragTo(fader, at(fader, 0.8));
    ASSERT_NEAR(engineGain(rowKeysTrack), 0.8f, 0.01f);
    workspace.changeMix(trackId(rowKeysTrack), MixParameter::pan, 0.4);
    shown.row.sync(rowKeysTrack); // the list's refresh after that edit
    EXPECT_FALSE(shown.row.isMixPreviewActive());
    EXPECT_FLOAT_EQ(engineGain(rowKeysTrack), 0.5f);
    // A known status text lets the test prove that the release wrote no message.
    workspace.statusLine.setText("quiet", juce::dontSendNotification);
    mouse.release(fader, at(fader, 0.8));
    tests::ui::dispatchPendingMessages();

    EXPECT_EQ(workspace.statusLine.getText(), "quiet");
    EXPECT_FLOAT_EQ(track(rowKeysTrack).gain, 0.5f);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1) << "only the pan edit";
}

// setValue without a mouse press starts no drag, so neither the document nor the engine changes
// and no undo step is added.
TEST_F(TrackRowWindowTest, AFaderMovedWithoutADragChangesNothing)
{
    ShownRow shown(workspace, rowKeysTrack);
    shown.row.volumeSlider.setValue(1.2, juce::sendNotificationSync);
    shown.row.panSlider.setValue(-0.7, juce::sendNotificationSync);
    tests::ui::dispatchPendingMessages();

    EXPECT_FLOAT_EQ(track(rowKeysTrack).gain, 0.5f);
    EXPECT_FLOAT_EQ(track(rowKeysTrack).pan, 0.0f);
    EXPECT_FLOAT_EQ(engineGain(rowKeysTrack), 0.5f);
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps);
}

TEST_F(TrackRowWindowTest, DeletingTheTrackDuringTheDragRaisesNothing)
{
    // The last track goes mid-drag; the mouse then moves on before the release, or does not.
    for (const bool movesAfterwards : { true, false })
    {
        // The last track is the one to drag because pop_back removes exactly that track.
        const int last = static_cast<int>(workspace.documentSession.song().tracks.size()) - 1;
        ShownRow shown(workspace, last);
        juce::Slider& fader = shown.row.volumeSlider;
        const float keysGain = engineGain(rowKeysTrack);
        const std::size_t before = workspace.documentSession.undoStepCount();

        mouse.press(fader, at(fader, 0.5));
        mouse.dragTo(fader, at(fader, 1.5));
        // This removal is the single step behind before + 1; the interrupted drag must add none.
        workspace.edit([](Song& song) { song.tracks.pop_back(); });
        ASSERT_EQ(static_cast<int>(workspace.documentSession.song().tracks.size()), last);
        workspace.statusLine.setText("quiet", juce::dontSendNotification);
        testing::internal::CaptureStderr();
        if (movesAfterwards)
            mouse.dragTo(fader, at(fader, 1.6));
        mouse.release(fader, at(fader, 1.6));
        tests::ui::dispatchPendingMessages();
        // Ending the preview and restoring the engine mix here lets each loop pass start from the
        // same row state. keysGain then checks that the other track's engine gain was left
        // untouched.
        shown.row.cancelMixPreview();
        shown.row.restoreEngineMix();

        EXPECT_TRUE(testing::internal::GetCapturedStderr().empty()) << movesAfterwards;
        EXPECT_EQ(workspace.statusLine.getText(), "quiet") << movesAfterwards;
        EXPECT_EQ(workspace.documentSession.undoStepCount(), before + 1) << movesAfterwards;
        EXPECT_FALSE(shown.row.hasDraft());
        EXPECT_FLOAT_EQ(engineGain(rowKeysTrack), keysGain);
    }
}

// With a text editor focused, duplicating is refused with a status message and the track count
// does not change. Removing the editor makes duplicating possible again.
TEST_F(TrackRowWindowTest, DuplicateTrackWaitsWhileATextEditorHasTheFocus)
{
    const tests::ui::ShownWindow window(workspace);
    workspace.showStartPage(false);
    juce::TextEditor editor;
    workspace.addAndMakeVisible(editor);
    editor.setBounds(400, 400, 200, 24);
    editor.grabKeyboardFocus();
    // Focus is polled rather than assumed right after grabKeyboardFocus, with a 10,000 limit
    // passed to the helper.
    ASSERT_TRUE(tests::ui::dispatchUntil([&] { return editor.hasKeyboardFocus(false); }, 10'000));
    workspace.selectTrack(rowKeysTrack);

    EXPECT_FALSE(workspace.canDuplicateFocusedTrack());
    testing::internal::CaptureStderr();
    workspace.duplicateFocusedTrack();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(workspace.statusLine.getText(),
              "Finish or cancel the active edit or dialog before duplicating this track.");
    // 8 is the count the test expects both before and after the refused duplicate.
    EXPECT_EQ(workspace.documentSession.song().tracks.size(), 8u);

    workspace.removeChildComponent(&editor);
    EXPECT_TRUE(workspace.canDuplicateFocusedTrack());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
