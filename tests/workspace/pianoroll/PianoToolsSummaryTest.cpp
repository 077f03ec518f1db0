// The piano roll inside a headless Workspace: which pattern it focuses, the tool buttons and
// cursors, the selection summary and the Edit menu's commands reaching the notes.

#include "workspace/commands/MainMenuCommands.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/PianoRollFixture.h"
#include "workspace/timeline/EditingCursors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Fixture for the Workspace's piano tool buttons, cursors, selection summary and Edit commands, at
// the half-pixel scale.
class PianoToolsSummaryTest : public tests::PianoRollFixture
{
protected:
    void SetUp() override
    {
        PianoRollFixture::SetUp();
        useHalfPixelScale();
    }
};

TEST_F(PianoToolsSummaryTest, AToolIsPickedWithItsButtonsAndHelpAndAnUnknownOneChangesNothing)
{
    // Tool 5 is Velocity. Picking it writes the tool's name and help to the status line and turns
    // on only its button among those checked.
    workspace.setPianoTool(5);
    EXPECT_EQ(workspace.pianoTool, 5);
    EXPECT_EQ(
        workspace.statusLine.getText(),
        juce::String::fromUTF8("Piano Velocity \xe2\x80\x94 Drag a note up or down to change its velocity."));
    EXPECT_TRUE(workspace.pianoVelocityButton.getToggleState());
    EXPECT_FALSE(workspace.pianoDrawButton.getToggleState());
    EXPECT_FALSE(workspace.paintToolButton.getToggleState());

    // 7 names no tool, so tool 5 and its button stay as they were.
    workspace.setPianoTool(7);
    EXPECT_EQ(workspace.pianoTool, 5);
    EXPECT_TRUE(workspace.pianoVelocityButton.getToggleState());
}

TEST_F(PianoToolsSummaryTest, TheCursorFollowsTheToolAndWhatLiesUnderThePointer)
{
    setNotes({ note(0, 60, "a"), note(480, 62, "locked", true) }, 3'840);
    // a is on pitch 60 from tick 0, and the locked note is at 480 on pitch 62. Tick 236 is the
    // point the Draw and Length cases treat as a's edge, and 2,000 on pitch 70 is empty.
    const auto onNote = at(100, 60);
    const auto onEdge = at(236, 60);
    const auto empty = at(2'000, 70);
    struct Case
    {
        int tool;
        juce::Point<float> point;
        juce::MouseCursor cursor;
    };
    // Each case switches the tool before asking, so the cursor depends on both the tool and what
    // lies under the point. Select shows the normal cursor over the locked note at (600, 62), just
    // as over empty space.
    for (const Case& c : std::vector<Case> {
             { 3, onNote, cachedEditingCursor(1) },
             { 6, empty, cachedEditingCursor(4) },
             { 2, empty, cachedEditingCursor(0) },
             { 1, empty, juce::MouseCursor::NormalCursor },
             { 1, onNote, juce::MouseCursor::DraggingHandCursor },
             { 2, onEdge, juce::MouseCursor::LeftRightResizeCursor },
             { 4, onNote, juce::MouseCursor::LeftRightResizeCursor },
             { 5, onNote, cachedEditingCursor(5) },
             { 1, at(600, 62), juce::MouseCursor::NormalCursor },
         })
    {
        workspace.setPianoTool(c.tool);
        EXPECT_TRUE(roll().cursorAt(c.point) == c.cursor)
            << "tool " << c.tool << " at " << c.point.toString();
    }
}

TEST_F(PianoToolsSummaryTest, TheSummaryNamesTheSelectionAndEnablesTheNoteCommandsForUnlockedNotes)
{
    setNotes(
        { note(0, 60, "locked", true, 100), note(480, 64, "b", false, 80), note(960, 62, "c", false, 110) });
    // With nothing selected, the hint asks for a selection and the note commands are disabled.
    workspace.updatePianoSelectionSummary();
    EXPECT_EQ(workspace.pianoHintLabel.getText(), "Select notes to edit");
    EXPECT_FALSE(workspace.snapToScaleButton.isEnabled());

    roll().selectedKeys = { "event:locked" };
    workspace.updatePianoSelectionSummary();
    // A lone locked note shows its pitch name (60 is C4), its velocity and Protected. With no
    // unlocked note selected, the commands stay disabled.
    EXPECT_EQ(workspace.pianoHintLabel.getText(), "C4 | Velocity 100 | Protected");
    EXPECT_FALSE(workspace.snapToScaleButton.isEnabled());
    EXPECT_FALSE(workspace.randomVelocityButton.isEnabled());

    roll().selectedKeys = { "event:locked", "event:b", "event:c" };
    workspace.updatePianoSelectionSummary();
    // Several notes show a count, the pitch range 60 to 64 as C4 - E4, the velocity range and how
    // many are locked. One unlocked note is enough to enable the commands.
    EXPECT_EQ(workspace.pianoHintLabel.getText(), "3 notes | C4 - E4 | Velocity 80 - 110 | 1 protected");
    EXPECT_EQ(workspace.pianoHintLabel.getTooltip(), workspace.pianoHintLabel.getText());
    EXPECT_TRUE(workspace.snapToScaleButton.isEnabled());
    EXPECT_TRUE(workspace.randomVelocityButton.isEnabled());
}

TEST_F(PianoToolsSummaryTest, AClipIdNamingNoClipFocusesTheTracksFirstPattern)
{
    const Track* track = workspace.selectedTrack();
    ASSERT_FALSE(track->midiClips.empty());
    // A clip id that matches no clip falls back to the pattern of the selected track's first MIDI
    // clip. An out-of-range track index gives no pattern at all.
    workspace.selectedClipId = "no such clip";
    ASSERT_NE(roll().focusedPattern(), nullptr);
    EXPECT_EQ(roll().focusedPattern()->id, track->midiClips.front().patternId);
    workspace.selectedTrackIndex = 99;
    EXPECT_EQ(roll().focusedPattern(), nullptr);
}

TEST_F(PianoToolsSummaryTest, TheEditCommandsReachTheNotesUnlessTheClipsWerePressedLast)
{
    setNotes({ note(0, 60, "a"), note(480, 62, "b") }, 3'840);
    // While editTargetIsTimeline is set, Select All goes to the clips rather than the notes.
    workspace.editTargetIsTimeline = true;
    workspace.performEditCommand(command::selectAll);
    EXPECT_TRUE(roll().selectedKeys.empty()) << "clip focus: the notes are left alone";

    // A press in the roll takes the focus back to the notes.
    workspace.setPianoTool(1);
    // The press at an empty point (tick 2,000, pitch 80) with Select is enough to clear
    // editTargetIsTimeline.
    gesture(roll(), at(2'000, 80));
    EXPECT_FALSE(workspace.editTargetIsTimeline);
    workspace.performEditCommand(command::selectAll);
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:a", "event:b" }));

    // Select All adds no undo step and copy adds none either. Paste adds one and selects its two
    // copies.
    const auto steps = undoSteps();
    workspace.performEditCommand(command::copy);
    EXPECT_EQ(roll().clipboardNotes.size(), 2u);
    workspace.performEditCommand(command::paste);
    EXPECT_EQ(notes().size(), 4u);
    EXPECT_EQ(undoSteps(), steps + 1);
    // Delete removes the selected pasted copies, leaving a and b, and is the second undo step.
    workspace.performEditCommand(command::deleteSelection);
    EXPECT_EQ(notes().size(), 2u);
    // Duplicate with an empty selection adds neither notes nor an undo step.
    workspace.performEditCommand(command::duplicate);
    EXPECT_EQ(notes().size(), 2u) << "nothing selected after the delete";
    EXPECT_EQ(undoSteps(), steps + 2);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
