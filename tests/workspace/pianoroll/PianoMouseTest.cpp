// The piano roll's mouse gestures inside a headless Workspace, with mouse events delivered to
// the roll's handlers: a drag changes only the roll's preview, the release commits at most one
// undo step, and a gesture whose pattern or view went stale writes nothing.

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/PianoRollFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::ctrlKey;
using tests::shiftKey;

// Fixture for tests that drive the roll through its mouse handlers. Every test here works on a
// grid of 240 ticks with a new-note length of 240 ticks.
class PianoMouseTest : public tests::PianoRollFixture
{
protected:
    void SetUp() override
    {
        PianoRollFixture::SetUp();
        // At this scale one pixel spans 2 ticks, so the tick offsets given to at() below are twice
        // the pixel distances the comments name.
        useHalfPixelScale();
        workspace.snapTicks = 240;
        workspace.noteLengthTicks = 240;
    }

    // Looks a note up by id in the focused pattern. A missing id records a non-fatal failure and
    // returns a default Note, so the test goes on and still reports its other checks.
    [[nodiscard]] Note byId(const std::string& id)
    {
        for (const Note& found : notes())
            if (found.id == id)
                return found;
        ADD_FAILURE() << "no note " << id;
        return {};
    }
};

TEST_F(PianoMouseTest, DrawAddsOneSelectedNoteSizedByTheDragAsOneUndoStep)
{
    // An empty pattern 3,840 ticks long, drawn on with tool 2, Draw.
    setNotes({}, 3'840);
    workspace.setPianoTool(2);
    auto steps = undoSteps();

    // A click without a drag at tick 250 snaps to the grid line at 240 and takes the default
    // length of 240. The new id is "note-" plus 32 hex digits, and the note becomes the only
    // selection.
    gesture(roll(), at(250, 60));
    ASSERT_EQ(notes().size(), 1u);
    const Note drawn = notes()[0];
    EXPECT_EQ(drawn.start, 240);
    EXPECT_EQ(drawn.length, 240);
    EXPECT_EQ(drawn.pitch, 60);
    EXPECT_TRUE(std::regex_match(drawn.id, std::regex("note-[0-9a-f]{32}"))) << drawn.id;
    EXPECT_EQ(roll().selectedKeys, std::vector<std::string> { "event:" + drawn.id });
    EXPECT_EQ(undoSteps(), ++steps);

    // 2.6 grid steps right of a grid line: three steps long.
    gesture(roll(), at(960, 62), { at(960 + 300, 62), at(960 + 624, 62) });
    // The length is decided by the release point. Here it is +624 ticks, which is 2.6 steps of
    // 240, rounded up to 3 steps or 720 ticks.
    EXPECT_EQ(notes().back().length, 720);
    EXPECT_EQ(undoSteps(), ++steps);

    // Right and back under one step: the note length again.
    gesture(roll(), at(1'920, 64), { at(1'920 + 700, 64), at(1'920 + 100, 64) });
    // The +700 reached on the way is forgotten. The +100 at release is under one step, so the
    // new-note length of 240 applies.
    EXPECT_EQ(notes().back().length, 240);
    EXPECT_EQ(undoSteps(), ++steps);

    // A press on a note that moves 2 pixels commits nothing.
    gesture(roll(), at(300, 60), { at(300 + 4, 60) });
    // The press at tick 300 lands inside the first drawn note (240 to 480), so Draw adds nothing
    // over it. byId compares the whole note with its first copy.
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(byId(drawn.id), drawn);
}

TEST_F(PianoMouseTest, AMoveOnlyPreviewsUntilTheReleaseAndTheGroupStaysInsideThePattern)
{
    // a sits on the top key, 127, and b starts 480 ticks after it. Only a and b are selected, and
    // c is left out.
    setNotes({ note(240, 127, "a"), note(720, 120, "b"), note(1'440, 60, "c") }, 3'840);
    workspace.setPianoTool(1);
    roll().selectedKeys = { "event:a", "event:b" };
    auto steps = undoSteps();

    const auto start = at(300, 127);
    roll().mouseDown(mouse(roll(), start, juce::ModifierKeys::leftButtonModifier, start));
    roll().mouseDrag(mouse(roll(), at(300 - 1'000, 127), juce::ModifierKeys::leftButtonModifier, start));
    EXPECT_EQ(undoSteps(), steps) << "a drag writes nothing";
    EXPECT_EQ(byId("a").start, 240);
    // During the drag only gesturePreview moves. The offset is clamped so that a, the earliest
    // selected note, stops at tick 0, while the pattern still holds a at 240.
    EXPECT_EQ(roll().gesturePreview[0].start, 0);
    roll().mouseUp(mouse(roll(), at(300 - 1'000, 127), {}, start));
    // The release commits the clamped offset of -240 as one step, which also moves b from 720 to
    // 480.
    EXPECT_EQ(undoSteps(), ++steps);
    EXPECT_EQ(byId("a").start, 0) << "left past 0: the earliest stops at 0";
    EXPECT_EQ(byId("b").start, 480) << "and the spacing holds";
    EXPECT_EQ(byId("a").pitch, 127);

    // Up one row with a note at the top key: no pitch change, and no undo step for nothing.
    gesture(roll(), at(60, 127), { at(60, 128) });
    EXPECT_EQ(byId("a").pitch, 127);
    EXPECT_EQ(byId("b").pitch, 120);
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(PianoMouseTest, CtrlDragCopiesWithSelectAndDrawButMovesWithLength)
{
    setNotes({ note(0, 60, "a"), note(480, 62, "b"), note(1'440, 64, "c") }, 3'840);
    roll().selectedKeys = { "event:a", "event:b" };
    auto steps = undoSteps();

    // Tools 1 and 2 (Select and Draw) must both copy, so each pass first restores the same three
    // notes and the selection of a and b.
    for (const int tool : { 1, 2 })
    {
        SCOPED_TRACE(tool);
        workspace.setPianoTool(tool);
        setNotes({ note(0, 60, "a"), note(480, 62, "b"), note(1'440, 64, "c") }, 3'840);
        roll().selectedKeys = { "event:a", "event:b" };
        steps = undoSteps();
        gesture(roll(), at(100, 60), { at(100 + 2, 60) }, ctrlKey);
        EXPECT_EQ(notes().size(), 3u) << "under 3 pixels: nothing";
        EXPECT_EQ(undoSteps(), steps);

        // A drag of 1,920 ticks copies a (at 0) and b (at 480) to 1,920 and 2,400 in one undo
        // step. c is unselected and is not copied.
        gesture(roll(), at(100, 60), { at(100 + 1'920, 60) }, ctrlKey);
        ASSERT_EQ(notes().size(), 5u);
        EXPECT_EQ(undoSteps(), ++steps);
        EXPECT_EQ(byId("a").start, 0) << "the originals stay";
        EXPECT_EQ(byId("b").start, 480);
        std::vector<std::string> copies;
        for (const Note& made : notes())
            if (made.id != "a" && made.id != "b" && made.id != "c")
            {
                EXPECT_TRUE(made.id.starts_with("note-"));
                EXPECT_TRUE(made.start == 1'920 || made.start == 2'400) << made.start;
                copies.push_back("event:" + made.id);
            }
        ASSERT_EQ(copies.size(), 2u);
        std::vector<std::string> selected = roll().selectedKeys;
        std::sort(selected.begin(), selected.end());
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(selected, copies) << "the copies become the selection";
    }

    // With tool 4 (Length) the same Ctrl-drag of 240 ticks leaves both selected notes 480 ticks
    // long instead of copying them.
    workspace.setPianoTool(4);
    setNotes({ note(0, 60, "a"), note(480, 62, "b") }, 3'840);
    roll().selectedKeys = { "event:a", "event:b" };
    gesture(roll(), at(100, 60), { at(100 + 240, 60) }, ctrlKey);
    ASSERT_EQ(notes().size(), 2u) << "Length makes no copies";
    EXPECT_EQ(byId("a").length, 480);
    EXPECT_EQ(byId("b").length, 480);
}

TEST_F(PianoMouseTest, ClicksShiftClicksRightClicksAndShiftBoxesChangeTheSelection)
{
    setNotes({ note(0, 60, "a"), note(480, 62, "b"), note(960, 64, "c") }, 3'840);
    workspace.setPianoTool(1);
    const auto steps = undoSteps();

    roll().selectedKeys = { "event:a", "event:b" };
    // Shift-clicking a, which is selected, removes it and leaves b. No gesture stays active after
    // the release.
    gesture(roll(), at(100, 60), {}, shiftKey);
    EXPECT_EQ(roll().selectedKeys, std::vector<std::string> { "event:b" }) << "Shift-click deselects";
    EXPECT_FALSE(roll().gestureActive);

    // Tick 1,000 on pitch 64 falls inside c, which starts at 960. A right-click there while c is
    // unselected replaces the selection with c.
    roll().mouseDown(mouse(roll(), at(1'000, 64), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(roll().selectedKeys, std::vector<std::string> { "event:c" }) << "right-click selects it alone";
    roll().selectedKeys = { "event:a", "event:c" };
    // When the note under the right-click is already selected, the selection is kept exactly as it
    // was.
    roll().mouseDown(mouse(roll(), at(1'000, 64), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:a", "event:c" }));

    // A box over b and c, added to a with Shift.
    roll().selectedKeys = { "event:a" };
    // The box spans ticks 400 to 1,100 and pitches 61 to 66, which holds b (480, pitch 62) and c
    // (960, pitch 64).
    gesture(roll(), at(400, 66), { at(700, 63), at(1'100, 61) }, shiftKey);
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:a", "event:b", "event:c" }));
    // This box spans pitches 63 to 66 only, which holds c at 64 but not b at 62.
    gesture(roll(), at(400, 66), { at(1'100, 63) });
    EXPECT_EQ(roll().selectedKeys, std::vector<std::string> { "event:c" })
        << "without Shift the box replaces";
    // None of the selection changes above adds an undo step.
    EXPECT_EQ(undoSteps(), steps);
}

TEST_F(PianoMouseTest, TheVelocityToolDragsEachNoteOnItsOwnUpTo127)
{
    setNotes({ note(0, 60, "a", false, 100), note(480, 62, "b", false, 120) }, 3'840);
    workspace.setPianoTool(5);
    roll().selectedKeys = { "event:a", "event:b" };
    // The drag goes 200 pixels straight up. a starts at velocity 100 and b at 120, and both clamp
    // at 127 rather than keeping their 20 apart.
    gesture(roll(), at(100, 60), { at(100, 60) - juce::Point<float>(0.0f, 200.0f) });
    EXPECT_EQ(byId("a").velocity, 127);
    EXPECT_EQ(byId("b").velocity, 127);
}

TEST_F(PianoMouseTest, PaintAddsOneNotePerCellAndNothingPastTheEnd)
{
    setNotes({}, 3'840);
    workspace.setPianoTool(6);
    auto steps = undoSteps();
    // Ticks 250, 300 and 470 fall in the cell at 240, and 490 falls in the cell at 480, on pitch
    // 60. Tick 500 on pitch 61 is the cell at 480 on that row. Repeated hits on one cell add one
    // note.
    gesture(roll(), at(250, 60), { at(300, 60), at(470, 60), at(490, 60), at(500, 61) });
    const auto painted = notes();
    ASSERT_EQ(painted.size(), 3u) << "cells 240 and 480 on 60, 480 on 61";
    // The whole stroke is one undo step, and it selects the three painted notes.
    EXPECT_EQ(undoSteps(), ++steps);
    EXPECT_EQ(roll().selectedKeys.size(), 3u);

    // The pattern ends at 3,840, so cells from 3,900 on lie outside it.
    gesture(roll(), at(3'900, 60), { at(4'200, 60) });
    EXPECT_EQ(notes().size(), 3u);
    EXPECT_EQ(undoSteps(), steps) << "past the end: nothing";
}

TEST_F(PianoMouseTest, EraseRemovesWhatEachSegmentCrossesAndKeepsLockedNotes)
{
    // a, b and the locked note share pitch 60, and c is on pitch 62.
    setNotes({ note(0, 60, "a"), note(480, 60, "b"), note(960, 60, "locked", true), note(1'440, 62, "c") },
             3'840);
    workspace.setPianoTool(3);
    auto steps = undoSteps();
    // Ticks 2,000 to 3,000 on pitches 70 to 72 hold no note.
    gesture(roll(), at(2'000, 70), { at(2'400, 70), at(3'000, 72) });
    EXPECT_EQ(undoSteps(), steps) << "empty space to empty space: no commit";

    // One segment from before a to past the locked note, then down across c.
    gesture(roll(), at(-20, 60), { at(1'300, 60), at(1'500, 63) });
    // a, b and c are removed in a single undo step, while the locked note crossed by the first
    // segment stays.
    EXPECT_EQ(undoSteps(), ++steps);
    const auto left = notes();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "locked");
}

TEST_F(PianoMouseTest, ADoubleClickAddsANoteAtTheNearestGridTickInsideThePattern)
{
    setNotes({}, 3'840);
    workspace.setPianoTool(1);
    // Tick 370 is 130 past the grid line at 240 and 110 before the one at 480, so the note starts
    // at the nearer line, 480.
    roll().mouseDoubleClick(mouse(roll(), at(370, 60), juce::ModifierKeys::leftButtonModifier, {}, 2));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].start, 480);
    roll().selectedKeys.clear();
    // Tick 3,900 lies past the pattern's end at 3,840, so no note is added and the cleared
    // selection stays empty.
    roll().mouseDoubleClick(mouse(roll(), at(3'900, 60), juce::ModifierKeys::leftButtonModifier, {}, 2));
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_TRUE(roll().selectedKeys.empty());

    // With Draw the first click already drew the note under the pointer: the double-click adds
    // nothing more.
    workspace.setPianoTool(2);
    gesture(roll(), at(1'000, 64));
    roll().mouseDoubleClick(mouse(roll(), at(1'000, 64), juce::ModifierKeys::leftButtonModifier, {}, 2));
    // The count is the note from the earlier double-click plus the one drawn by the click.
    EXPECT_EQ(notes().size(), 2u);
}

TEST_F(PianoMouseTest, AGestureWhosePatternOrViewChangedCommitsNothingAtRelease)
{
    setNotes({ note(0, 60, "a"), note(480, 62, "b") }, 3'840);
    workspace.setPianoTool(1);
    roll().selectedKeys = { "event:a" };
    // Each seam runs between the drag and the release. The first replaces the pattern's notes, the
    // second bumps the view generation and the third switches to tool 4.
    const std::vector<std::function<void()>> seams {
        [this] {
            setNotes({ note(0, 60, "a"), note(480, 62, "b"), note(960, 64, "c") }, 3'840);
        },
        [this] { ++workspace.pianoViewGeneration; },
        [this] { workspace.setPianoTool(4); },
    };
    for (std::size_t i = 0; i < seams.size(); ++i)
    {
        SCOPED_TRACE(i);
        // Tool and selection are reset before each pass, because the third seam leaves tool 4
        // behind.
        workspace.setPianoTool(1);
        roll().selectedKeys = { "event:a" };
        const auto start = at(100, 60);
        const auto status = workspace.statusLine.getText();
        roll().mouseDown(mouse(roll(), start, juce::ModifierKeys::leftButtonModifier, start));
        roll().mouseDrag(mouse(roll(), at(1'100, 60), juce::ModifierKeys::leftButtonModifier, start));
        seams[i]();
        // The undo count is taken after the seam, so whatever the seam itself records is not
        // charged to the release.
        const auto steps = undoSteps();
        roll().mouseUp(mouse(roll(), at(1'100, 60), {}, start));
        EXPECT_EQ(undoSteps(), steps);
        // a was dragged 1,000 ticks right, yet its start stays at 0.
        EXPECT_EQ(byId("a").start, 0);
        EXPECT_FALSE(roll().gestureActive);
        // Only the view-generation case checks that the dropped gesture leaves the status line
        // unchanged.
        if (i == 1)
        {
            EXPECT_EQ(workspace.statusLine.getText(), status) << "no message";
        }
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
