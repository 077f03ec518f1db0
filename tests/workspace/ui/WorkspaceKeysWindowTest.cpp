// The Workspace's own keys and presses in a shown window: the order Escape takes, held tool keys
// acting once, the status line's window, text fields keeping their editing keys, the layout keys
// and a click in the ruler strip. Snapshots go to build/ui-shots/.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "support/InstalledSongRulesScope.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/ShownDialogs.h"
#include "workspace/support/ShownWorkspace.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// These key presses are shared by the tests below.
const juce::KeyPress escape { juce::KeyPress::escapeKey };
const juce::KeyPress space { juce::KeyPress::spaceKey };

// A plain key carries its own character as the text character.
juce::KeyPress plain(char key)
{
    return { key, juce::ModifierKeys::noModifiers, static_cast<juce::juce_wchar>(key) };
}

// A Ctrl key carries no text character; Shift is added only when asked.
juce::KeyPress ctrl(char key, bool shift = false)
{
    return { key, juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0), 0 };
}

class WorkspaceKeysWindowTest : public tests::ShownWorkspaceTest
{
protected:
    void SetUp() override
    {
        tests::ShownWorkspaceTest::SetUp();
        if (HasFatalFailure())
            return;
        // Whether a key counts as physically held is decided by the test's held set, not by the
        // keyboard. This is what lets a press be made to look like an auto-repeat.
        workspace->keyHeldQuery = [this](int code) { return held.count(code) > 0; };
        // The start page is closed so that key presses and clicks reach the work area.
        workspace->showStartPage(false);
        tests::ui::dispatchPendingMessages();
    }

    // One committed change of the song's title, so that undo has something to take back.
    void commitTitle(const std::string& title)
    {
        // The edit is made on a copy of the song and committed as one labelled step. refresh()
        // then brings the view up to date.
        Song song = workspace->documentSession.song();
        song.title = title;
        ASSERT_TRUE(workspace->documentSession.commitEdit(
            std::move(song), workspace->documentSession.captureEditContext({}, false), "Title"));
        workspace->refresh();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    tests::ui::SyntheticMouse mouse;
    std::set<int> held;
};

TEST_F(WorkspaceKeysWindowTest, AHeldToolKeyActsOnceUntilItIsReleased)
{
    workspace->loopRuler->grabKeyboardFocus(); // the ruler counts as the timeline
    ASSERT_TRUE(workspace->timelineHasFocus());
    // Key '3' is reported as held from here on, so a second press of it counts as a repeat.
    held.insert('3');

    EXPECT_TRUE(workspace->keyPressed(plain('3')));
    EXPECT_EQ(workspace->timelineTool, 2); // Trim
    workspace->selectTimelineTool(1);
    EXPECT_TRUE(workspace->keyPressed(plain('3'))); // an auto-repeat: used, but nothing happens
    EXPECT_EQ(workspace->timelineTool, 1);

    held.clear();
    // With nothing held, the state change is not consumed. It does end the hold, so the next '3'
    // acts again.
    EXPECT_FALSE(workspace->keyStateChanged(false));
    EXPECT_TRUE(workspace->keyPressed(plain('3')));
    EXPECT_EQ(workspace->timelineTool, 2);

    // Letters select by their table row; P switches pattern painting and says so.
    EXPECT_TRUE(workspace->keyPressed(plain('V')));
    EXPECT_EQ(workspace->timelineTool, 6); // Move
    EXPECT_TRUE(workspace->keyPressed(plain('B')));
    EXPECT_EQ(workspace->timelineTool, 4); // Scissors
    EXPECT_TRUE(workspace->keyPressed(plain('P')));
    EXPECT_TRUE(workspace->patternPaintMode);
    EXPECT_EQ(workspace->statusLine.getText(),
              "MIDI pattern painting on: click an empty MIDI lane to place the selected pattern.");
    EXPECT_TRUE(workspace->keyPressed(plain('P')));
    EXPECT_FALSE(workspace->patternPaintMode);
    EXPECT_EQ(workspace->statusLine.getText(), "MIDI pattern painting off.");
}

TEST_F(WorkspaceKeysWindowTest, PianoToolKeysStopAtSix)
{
    workspace->setEditorPanel(1);
    ASSERT_TRUE(workspace->pianoRoll->isShowing());
    workspace->pianoRoll->grabKeyboardFocus();
    ASSERT_TRUE(workspace->pianoRoll->hasKeyboardFocus(false));
    // Digits select the tool with that number, and the letter keys map D to 2 and B to 6.
    for (const auto& [key, tool] : { std::pair { '1', 1 }, { '4', 4 }, { '6', 6 }, { 'D', 2 }, { 'B', 6 } })
    {
        workspace->setPianoTool(3);
        EXPECT_TRUE(workspace->keyPressed(plain(key))) << key;
        EXPECT_EQ(workspace->pianoTool, tool) << key;
    }
    // Digits above 6 and 0 are not consumed, and the tool stays at 3.
    for (const char key : { '7', '8', '9', '0' })
    {
        workspace->setPianoTool(3);
        EXPECT_FALSE(workspace->keyPressed(plain(key))) << key;
        EXPECT_EQ(workspace->pianoTool, 3) << key;
    }
}

TEST_F(WorkspaceKeysWindowTest, EscapeAbandonsALoopDragBeforeItCancelsAJob)
{
    // A captured edit context here stands for a loop drag in progress.
    workspace->loopRuler->gestureContext = workspace->documentSession.captureEditContext({}, false);

    // The first Escape drops only the drag. The second one asks the job to cancel.
    EXPECT_TRUE(workspace->keyPressed(escape));
    EXPECT_FALSE(workspace->loopRuler->gestureContext.has_value());
    EXPECT_FALSE(workspace->jobCancelRequested.load());

    EXPECT_TRUE(workspace->keyPressed(escape));
    EXPECT_TRUE(workspace->jobCancelRequested.load());
    // The flag is cleared by hand, since no job is running to consume it.
    workspace->jobCancelRequested = false;
}

TEST_F(WorkspaceKeysWindowTest, TheStatusLineShowsItsTextOrCancelsTheRunningJob)
{
    workspace->setStatusText("Saved song.qvproj | 12 tracks, 3 patterns");
    // The tooltip carries the whole text, whatever fits on the line.
    EXPECT_EQ(workspace->statusLine.getTooltip(), "Saved song.qvproj | 12 tracks, 3 patterns");
    workspace->statusLine.grabKeyboardFocus();
    ASSERT_TRUE(workspace->statusLine.hasKeyboardFocus(false));

    // While a job runs the key asks it to stop and shows nothing.
    workspace->jobRunning = true;
    EXPECT_TRUE(workspace->keyPressed(space));
    // exchange reads the cancel request and clears it in one step.
    EXPECT_TRUE(workspace->jobCancelRequested.exchange(false));
    tests::ui::dispatchPendingMessages();
    // No status box is shown while a job runs.
    EXPECT_EQ(tests::shownAlert("Quillvane status"), nullptr);
    workspace->jobRunning = false;
    // The tick showed the job's progress meanwhile.
    workspace->setStatusText("Saved song.qvproj | 12 tracks, 3 patterns");

    // Idle, a click on it shows the whole text in a box of its own.
    mouse.click(workspace->statusLine);
    tests::ui::dispatchPendingMessages();
    auto* alert = tests::shownAlert("Quillvane status");
    ASSERT_NE(alert, nullptr);
    // The alert's description puts the title in front of the status text.
    EXPECT_EQ(alert->getDescription(), "Quillvane status. Saved song.qvproj | 12 tracks, 3 patterns");
    ASSERT_NE(tests::alertButton(*alert, "Close"), nullptr);
    EXPECT_FALSE(workspace->jobCancelRequested.load());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*alert), "status-window.png"));
}

TEST_F(WorkspaceKeysWindowTest, ATextFieldKeepsItsEditingKeysUnlessItCannotEdit)
{
    commitTitle("Edited");
    juce::TextEditor field;
    field.setBounds(10, 10, 200, 24);
    workspace->addAndMakeVisible(field);
    field.grabKeyboardFocus();
    ASSERT_TRUE(field.hasKeyboardFocus(false));

    // With an editable field focused, none of these Ctrl keys is consumed, so the committed title
    // is not undone.
    for (const char key : { 'A', 'C', 'V', 'X', 'Z', 'Y' })
        EXPECT_FALSE(workspace->keyPressed(ctrl(key))) << key;
    EXPECT_EQ(workspace->documentSession.song().title, "Edited");

    // Once the field is read-only, Ctrl+Z undoes the title commit and Ctrl+Shift+Z redoes it.
    field.setReadOnly(true);
    EXPECT_TRUE(workspace->keyPressed(ctrl('Z')));
    EXPECT_NE(workspace->documentSession.song().title, "Edited");
    EXPECT_TRUE(workspace->keyPressed(ctrl('Z', true)));
    EXPECT_EQ(workspace->documentSession.song().title, "Edited");
    workspace->removeChildComponent(&field);
}

TEST_F(WorkspaceKeysWindowTest, CtrlJOutsideTheTimelineAndUnknownKeysFallThrough)
{
    // With the edit target moved off the timeline, Ctrl+J is not consumed. Delete is consumed all
    // the same.
    workspace->editTargetIsTimeline = false;
    EXPECT_FALSE(workspace->keyPressed(ctrl('J')));
    EXPECT_FALSE(workspace->keyPressed(ctrl('Q')));
    EXPECT_FALSE(workspace->keyPressed(plain('Q')));
    EXPECT_TRUE(workspace->keyPressed(juce::KeyPress { juce::KeyPress::deleteKey }));
}

TEST_F(WorkspaceKeysWindowTest, TheLayoutKeysShowAndHideThePanels)
{
    ASSERT_TRUE(workspace->browserVisible);
    // F8 toggles the browser and F7 toggles the current editor panel. F6 leaves both hidden.
    EXPECT_TRUE(workspace->keyPressed(juce::KeyPress { juce::KeyPress::F8Key }));
    EXPECT_FALSE(workspace->browserVisible);
    EXPECT_TRUE(workspace->keyPressed(juce::KeyPress { juce::KeyPress::F8Key }));
    EXPECT_TRUE(workspace->browserVisible);

    const bool editorShown = workspace->isPanelVisible(workspace->editorMode);
    EXPECT_TRUE(workspace->keyPressed(juce::KeyPress { juce::KeyPress::F7Key }));
    EXPECT_NE(workspace->isPanelVisible(workspace->editorMode), editorShown);

    EXPECT_TRUE(workspace->keyPressed(juce::KeyPress { juce::KeyPress::F6Key }));
    EXPECT_FALSE(workspace->browserVisible);
    EXPECT_FALSE(workspace->editorVisible);
}

TEST_F(WorkspaceKeysWindowTest, AClickInTheRulerStripSeeksThere)
{
    // The layout is computed so that arrangementRulerArea has bounds.
    workspace->resized();
    const juce::Rectangle<int> strip = workspace->arrangementRulerArea;
    ASSERT_FALSE(strip.isEmpty());
    // The view starts at its origin, so an x offset within the strip counts from tick 0.
    workspace->timelineViewport.setViewPosition(0, 0);
    workspace->loopRuler->setVisible(false); // the Workspace's own area under the strip
    const Song& song = workspace->documentSession.song();

    // The engine is moved to 3 s first, so the click at the strip's left edge is seen to bring it
    // back to 0.
    workspace->engine.seek(3.0);
    mouse.click(*workspace,
                juce::Point<float>(static_cast<float>(strip.getX()), strip.toFloat().getCentreY()));
    EXPECT_NEAR(workspace->engine.positionSeconds(), 0.0, 1e-9);

    // 100 px divided by pixels per tick gives the tick; the fraction is cut off when it is
    // converted to an integer. At 0.25 px per tick, for example, this would be tick 400. The
    // tolerance is one sample at 44,100 Hz.
    const float ticks = 100.0f / workspace->timeline->pixelsPerTick;
    mouse.click(*workspace,
                juce::Point<float>(static_cast<float>(strip.getX() + 100), strip.toFloat().getCentreY()));
    // The engine keeps its position in whole samples.
    EXPECT_NEAR(workspace->engine.positionSeconds(), secondsAtTick(song, static_cast<std::int64_t>(ticks)),
                1.0 / 44'100.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
