// The piano roll on a virtual display: keys delivered to the focused roll act on its selected
// notes, and the roll as it draws with notes selected and with no pattern to show, with
// snapshots in build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"
#include "support/ui/UiTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Index of the track SetUp selects. writePhrase and the tests read focusedPattern() after this
// selection without a null check, so the workspace's starting song must give the roll a MIDI
// pattern on this track.
constexpr int melodyTrack = 2;

// Shows a whole Workspace in a window, then floats the piano panel into its own 1200 by 460 window
// so that key and mouse events reach the roll as the display delivers them.
class PianoRollWindowTest : public tests::WorkspaceTest
{
protected:
    void SetUp() override
    {
        // Without a display, the fatal assertion ends SetUp before any window is built, and the
        // test body does not run.
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace, &workspace->theme);
        // The Workspace's startup job has to finish before the selection and panel changes below
        // are applied to it.
        waitForWorkspaceJob(*workspace);
        workspace->showStartPage(false);
        workspace->selectedTrackIndex = melodyTrack;
        workspace->selectedClipId.clear();
        workspace->editorVisible = true;
        workspace->setEditorPanel(1);
        // refresh() and resized() followed by dispatching the queued messages lay the panel out,
        // so the isShowing() check sees the final layout.
        workspace->refresh();
        workspace->resized();
        tests::ui::dispatchPendingMessages();
        // The panel has to be showing in the main window before it is floated, or floatPanel would
        // have nothing visible to move.
        ASSERT_TRUE(workspace->pianoPanel.isShowing());
        workspace->floatPanel(1, true);
        // The size is set after floating, so every snapshot is taken of a 1200 by 460 panel.
        workspace->pianoPanel.setSize(1200, 460);
        // The display activates the new floating window a moment later and its activation takes
        // the keyboard focus: let that arrive before a test puts the focus on the roll. A loaded
        // machine may take a while, so wait for the activation itself (bounded against a display
        // that never sends it).
        auto* floating = dynamic_cast<juce::TopLevelWindow*>(workspace->pianoPanel.getTopLevelComponent());
        // The loop waits up to 150 slices of 20 ms, about three seconds. It ends early once the
        // floating window reports itself active. If the panel's top-level component is not a
        // TopLevelWindow, the dynamic_cast gives null and the loop is skipped.
        for (int slice = 0; slice < 150 && floating != nullptr && !floating->isActiveWindow(); ++slice)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        // After activation, a further 50 ms plus a pass over the pending messages lets the focus
        // change that activation causes land before a test moves the focus.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        tests::ui::dispatchPendingMessages();
    }

    void TearDown() override
    {
        // The ShownWindow was built around *workspace, so it is destroyed first and never outlives
        // the Workspace it shows.
        window.reset();
        workspace.reset();
    }

    [[nodiscard]] Workspace::PianoRoll& roll() const { return *workspace->pianoRoll; }
    // Returns a copy of the focused pattern's notes, so later edits do not change a vector a test
    // already holds. It needs a focused pattern, as after writePhrase.
    [[nodiscard]] std::vector<Note> notes() const
    {
        return { roll().focusedPattern()->notes.begin(), roll().focusedPattern()->notes.end() };
    }

    // A short phrase on the focused pattern, as a step of its own.
    void writePhrase()
    {
        // The song is copied, changed, and committed through commitEdit, so the whole phrase
        // arrives as one undo step.
        Song song = workspace->documentSession.song();
        std::vector<Note> phrase;
        for (int i = 0; i < 8; ++i)
        {
            Note note;
            // For i = 0 to 7: starts at 0, 480, ... 3,360; lengths of 360, except 720 for i = 3
            // and 7; pitches 60, 67, 62, 69, 64, 71, 66, 61; velocities 70 to 119 in steps of 7.
            // Only phrase-6 is locked.
            note.start = i * 480;
            note.length = i % 4 == 3 ? 720 : 360;
            note.pitch = 60 + (i * 7) % 12;
            note.velocity = 70 + i * 7;
            note.id = "phrase-" + std::to_string(i);
            note.locked = i == 6;
            phrase.push_back(note);
        }
        const MidiPattern* pattern = roll().focusedPattern();
        // The pattern's current revision is passed along with its id.
        replacePatternContent(song, pattern->id, pattern->revision, phrase, {}, -1);
        ASSERT_TRUE(workspace->documentSession.commitEdit(
            std::move(song), workspace->documentSession.captureEditContext({}, false), ""));
        // The committed song reaches the roll only after refresh().
        workspace->refresh();
    }

    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
};

TEST_F(PianoRollWindowTest, KeysOnTheFocusedRollTransposeAndDuplicateTheSelectedNotes)
{
    writePhrase();
    roll().pruneSelection();
    // Selection keys are "event:" followed by the note id. This picks phrase-4 to phrase-7, and
    // phrase-6 among them is locked.
    roll().selectedKeys = { "event:phrase-4", "event:phrase-5", "event:phrase-6", "event:phrase-7" };
    // A loaded display can take keyboard focus from the hidden window between keys, and the keys
    // checked here are the focused roll's, so it takes focus again before each one.
    const auto focusRoll = [this]
    {
        // Each poll grabs the focus again if it was lost, and the poll succeeds only once the roll
        // itself reports keyboard focus. 10'000 is the bound passed to dispatchUntil.
        return tests::ui::dispatchUntil(
            [this]
            {
                if (!roll().hasKeyboardFocus(false))
                    roll().grabKeyboardFocus();
                return roll().hasKeyboardFocus(false);
            },
            10'000);
    };
    ASSERT_TRUE(focusRoll());

    // The step count is taken here so that each keyboard edit can be checked to add exactly one
    // undo step.
    const auto steps = workspace->documentSession.undoStepCount();
    tests::ui::typeText(*workspace, "", juce::KeyPress::upKey);
    const auto moved = notes();
    // Up raises phrase-4 by one semitone, from 64 (60 + 28 % 12) to 65.
    EXPECT_EQ(moved[4].pitch, 61 + (4 * 7) % 12);
    EXPECT_EQ(moved[6].pitch, 60 + (6 * 7) % 12) << "the locked note stays";
    EXPECT_EQ(moved[3].pitch, 60 + (3 * 7) % 12) << "an unselected note stays";
    // The transpose of several notes counts as a single undo step.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);

    ASSERT_TRUE(focusRoll());
    tests::ui::typeText(*workspace, "5", 0);
    EXPECT_EQ(workspace->pianoTool, 5);
    EXPECT_EQ(
        workspace->statusLine.getText(),
        juce::String::fromUTF8("Piano Velocity \xe2\x80\x94 Drag a note up or down to change its velocity."));
    ASSERT_TRUE(focusRoll());
    tests::ui::typeText(*workspace, "v", 0);
    EXPECT_EQ(workspace->pianoTool, 1);

    // keyPressed is called directly with command-D. The four selected notes are duplicated (8
    // becomes 12), and four keys stay selected.
    roll().keyPressed(juce::KeyPress('d', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ(notes().size(), 12u);
    EXPECT_EQ(roll().selectedKeys.size(), 4u);
    // steps + 2 covers the transpose and the duplicate, so the tool changes from "5" and "v" add
    // no undo step.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 2);

    // Rows run downward from pitch 127, so pitch p sits at y = (127 - p) * rowHeight. This puts
    // pitch 78 at the top of the view, above the phrase's 60 to 71.
    workspace->pianoViewport.setViewPosition(0, (127 - 78) * roll().rowHeight());
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace->pianoPanel), "piano-roll-notes.png"));
}

TEST_F(PianoRollWindowTest, WithoutAPatternTheRollAsksForOne)
{
    const auto& tracks = workspace->documentSession.song().tracks;
    int audioTrack = -1;
    // The loop keeps overwriting audioTrack, so it ends with the last track whose trackKind is
    // non-zero.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].trackKind != 0)
            audioTrack = static_cast<int>(i);
    ASSERT_GE(audioTrack, 0);
    workspace->selectedTrackIndex = audioTrack;
    workspace->refresh();
    tests::ui::dispatchPendingMessages();
    // Selecting that track leaves the roll with no pattern. selectAll and pasteSelection then have
    // nothing to act on.
    EXPECT_EQ(roll().focusedPattern(), nullptr);
    roll().selectAll();
    EXPECT_TRUE(roll().selectedKeys.empty());
    EXPECT_FALSE(roll().pasteSelection(0));
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace->pianoPanel), "piano-roll-empty.png"));
}

TEST_F(PianoRollWindowTest, TheMouseDrawsBoxesAndDragsVelocitiesAsTheDisplayDeliversIt)
{
    writePhrase();
    workspace->pianoViewport.setViewPosition(0, (127 - 78) * roll().rowHeight());
    tests::ui::dispatchPendingMessages();
    const float ppt = roll().pixelsPerTick;
    const int row = roll().rowHeight();
    // The point is in the roll's own coordinates, so the viewport scroll does not enter: x = tick
    // * pixelsPerTick, and y is 3 pixels down into the pitch's row.
    const auto point = [&](double tick, int pitch)
    {
        return juce::Point<float>(static_cast<float>(tick) * ppt,
                                  static_cast<float>(row * (127 - pitch)) + 3.0f);
    };
    tests::ui::SyntheticMouse mouse;
    // With snap and note length both 240 ticks, the draw below snaps to 240-tick cells.
    workspace->snapTicks = 240;
    workspace->noteLengthTicks = 240;

    // Draw: a press on empty space and a drag right, shown before the release.
    workspace->setPianoTool(2);
    const auto steps = workspace->documentSession.undoStepCount();
    mouse.press(roll(), point(4'900, 72)); // inside the cell from 4,800
    // The press at 4,900 starts the note at 4,800. The drag ends at 5,900, in the cell from 5,760
    // to 6,000, so the released note spans 4,800 to 6,000: length 1,200.
    mouse.dragTo(roll(), point(5'300, 72));
    mouse.dragTo(roll(), point(5'900, 72));
    tests::ui::dispatchPendingMessages();
    // The snapshot below captures the drag's preview. Only the release adds the undo step.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps) << "the drag only previews";
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace->pianoPanel), "piano-draw-drag.png"));
    mouse.release(roll(), point(5'900, 72));
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_EQ(notes().back().length, 1'200);

    // Select: a box over the first half of the phrase.
    workspace->setPianoTool(1);
    // The box spans ticks 100 to 1,700 and pitches 59 to 74. That takes in phrase-0 to phrase-3
    // (starts 0, 480, 960, 1,440; pitches 60, 67, 62, 69), while phrase-4 starts at 1,920.
    mouse.press(roll(), point(100, 74));
    mouse.dragTo(roll(), point(1'000, 70));
    mouse.dragTo(roll(), point(1'700, 59));
    tests::ui::dispatchPendingMessages();
    EXPECT_TRUE(roll().boxSelecting);
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(workspace->pianoPanel), "piano-box-select.png"));
    mouse.release(roll(), point(1'700, 59));
    EXPECT_EQ(roll().selectedKeys.size(), 4u);

    // The lane: the selected caps raised together; a key held down.
    auto& lane = *workspace->velocityLane;
    const Note first = notes()[0];
    // The cap's height scales velocity over the lane height minus 10, with a floor of 1, and is
    // measured up from 3 pixels above the bottom. For a 100-pixel lane and velocity 70: 100 - 3 -
    // 90 * 70 / 127 ≈ 47.4.
    const float capY =
        static_cast<float>(lane.getHeight()) - 3.0f -
        static_cast<float>(std::max(lane.getHeight() - 10, 1)) * static_cast<float>(first.velocity) / 127.0f;
    // The lane is given x in its own coordinates, so the roll's horizontal scroll is subtracted.
    // phrase-0 starts at tick 0, so x is minus the scroll.
    const juce::Point<float> cap(static_cast<float>(first.start) * ppt -
                                     static_cast<float>(workspace->pianoViewport.getViewPositionX()),
                                 capY);
    mouse.press(lane, cap);
    mouse.dragTo(lane, cap.translated(0.0f, -12.0f));
    tests::ui::dispatchPendingMessages();
    // The lane holds the pending change in velocityDelta while the drag is still down.
    EXPECT_GT(lane.velocityDelta, 0);
    auto& keys = *workspace->pianoKeys;
    std::vector<int> sounded;
    // The audition hooks are replaced so that presses only record the pitch and return handle 1,
    // and nothing sounds.
    keys.startAudition = [&](const std::string&, int pitch, int)
    {
        sounded.push_back(pitch);
        return std::uint64_t { 1 };
    };
    keys.stopAudition = [](std::uint64_t) {};
    // The keys pressed straight through their handler: the display's one mouse is holding the cap.
    const juce::Point<float> keyPoint {
        20.0f, static_cast<float>(row * (127 - 67) - workspace->pianoViewport.getViewPositionY() + 3)
    };
    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand: main mouse source, left button down, single click, with the keys
    // as both event component and originator, at the row of pitch 67 after the vertical scroll.
    const juce::MouseEvent keyPress { juce::Desktop::getInstance().getMainMouseSource(),
                                      keyPoint,
                                      juce::ModifierKeys::leftButtonModifier,
                                      1.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      &keys,
                                      &keys,
                                      now,
                                      keyPoint,
                                      now,
                                      1,
                                      false };
    keys.mouseDown(keyPress);
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(sounded, std::vector<int> { 67 });
    EXPECT_TRUE(
        tests::ui::saveShot(tests::ui::snapshotOf(workspace->pianoPanel), "piano-keys-velocity-lane.png"));
    // Releasing clears heldPitch back to -1.
    keys.mouseUp(keyPress.withNewPosition(keyPoint));
    EXPECT_EQ(keys.heldPitch, -1);
    const auto before = workspace->documentSession.undoStepCount();
    // The velocity drag is committed as one undo step only when the lane's mouse is released, even
    // after the key press in between.
    mouse.release(lane, cap.translated(0.0f, -12.0f));
    EXPECT_EQ(workspace->documentSession.undoStepCount(), before + 1);
    // The hooks capture the local sounded vector by reference, so they are cleared before it goes
    // out of scope.
    keys.startAudition = nullptr;
    keys.stopAudition = nullptr;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
