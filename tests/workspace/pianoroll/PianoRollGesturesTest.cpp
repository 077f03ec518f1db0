// The piano roll's note rules inside a headless Workspace: the double-click's note, a paste and
// the Erase tool's steps, each against the focused pattern and its selection context.

#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/support/PianoRollFixture.h"

#include "document/edits/ClipEdits.h"
#include "document/model/MidiPattern.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class PianoRollGesturesTest : public tests::PianoRollFixture
{
protected:
    void SetUp() override
    {
        PianoRollFixture::SetUp();
        // At this scale a pixel is 2 ticks and each pitch row is 8 pixels high, counted down from
        // pitch 127. The points below rely on both.
        useHalfPixelScale();
    }
};

TEST_F(PianoRollGesturesTest, ADoubleClickAddsOneSelectedNoteButNotOnANote)
{
    setNotes({});
    workspace.snapTicks = 240;
    workspace.noteLengthTicks = 480;
    workspace.newNoteVelocity = 77;
    const auto steps = workspace.documentSession.undoStepCount();

    // x 250 is tick 500, whose nearest grid line is 480. y lies 3 pixels into the row of pitch 60.
    // Length and velocity come from noteLengthTicks and newNoteVelocity.
    roll().addDoubleClickedNote(250, 8 * (127 - 60) + 3);
    auto added = notes();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].start, 480);
    EXPECT_EQ(added[0].length, 480);
    EXPECT_EQ(added[0].pitch, 60);
    EXPECT_EQ(added[0].velocity, 77);
    EXPECT_TRUE(added[0].id.starts_with("note-"));
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:" + added[0].id }));
    EXPECT_EQ(workspace.documentSession.undoStepCount(), steps + 1);

    // The same point now falls inside the new note, which spans 480 to 960.
    roll().addDoubleClickedNote(250, 8 * (127 - 60) + 3);
    EXPECT_EQ(notes().size(), 1u) << "a double-click on a note adds nothing";
}

TEST_F(PianoRollGesturesTest, APasteKeepsTheClipboardInsideThePatternAndSelectsTheCopies)
{
    setNotes({ note(0, 60, "a") });
    // Both clipboard notes start at 0, so both copies land on the same tick.
    Note locked = note(0, 64, "", true);
    roll().clipboardNotes = { note(0, 62, ""), locked };
    roll().clipboardLength = 240;

    // A paste position far past the end is pulled back to the pattern length minus the 240-tick
    // clipboard length.
    ASSERT_TRUE(roll().pasteSelection(1'000'000)) << "past the end: pasted at the last place it fits";
    const auto pasted = notes();
    ASSERT_EQ(pasted.size(), 3u);
    const std::int64_t last = roll().focusedPattern()->length - 240;
    EXPECT_EQ(pasted[1].start, last);
    EXPECT_EQ(pasted[2].start, last);
    EXPECT_TRUE(pasted[2].locked) << "a pasted copy of a locked note is locked as well";
    EXPECT_EQ(roll().selectedKeys,
              (std::vector<std::string> { "event:" + pasted[1].id, "event:" + pasted[2].id }));
    // The next paste position moves to the end of the pasted block, last + 240.
    EXPECT_EQ(roll().pastePosition, last + 240);

    roll().clipboardNotes.clear();
    // With an empty clipboard, the paste reports false.
    EXPECT_FALSE(roll().pasteSelection(0));
}

TEST_F(PianoRollGesturesTest, TheEraseToolRemovesWhatItCrossesAndDropsAStaleGesture)
{
    setNotes({ note(0, 60, "a"), note(480, 60, "b"), note(960, 60, "locked", true), note(1'440, 60, "c") });
    // The vertical middle of the row for pitch 60.
    const float row = 8.0f * (127 - 60) + 4.0f;
    roll().selectedKeys = { "event:a" };

    // Pixel 10 is tick 20, already on a. The press clears the selection, and the preview holds the
    // three notes left: b, locked and c.
    roll().beginErase({ 10.0f, row });
    EXPECT_TRUE(roll().gestureActive);
    EXPECT_TRUE(roll().selectedKeys.empty());
    ASSERT_EQ(roll().gesturePreview.size(), 3u);
    roll().eraseStep({ 600.0f, row }); // from tick 20 to 1,200: crosses b and the locked note
    // b is gone, while the locked note is crossed but kept.
    ASSERT_EQ(roll().gesturePreview.size(), 2u);
    EXPECT_EQ(roll().gesturePreview[0].id, "locked");
    EXPECT_EQ(roll().gesturePreview[1].id, "c");
    EXPECT_EQ(notes().size(), 4u) << "the pattern waits for the gesture to be committed";

    // Another track selected meanwhile: the next step drops the gesture and removes nothing.
    workspace.selectedTrackIndex = melodyTrack + 1;
    roll().eraseStep({ 730.0f, row });
    EXPECT_FALSE(roll().gestureActive);
    EXPECT_TRUE(roll().gesturePreview.empty());
    workspace.selectedTrackIndex = melodyTrack;

    // An edit of the pattern during a gesture drops it as the views follow the edit.
    roll().beginErase({ 10.0f, row });
    ASSERT_TRUE(roll().gestureActive);
    // The step to tick 1,460 afterwards finds no gesture, and the three replaced notes stay as
    // they are.
    setNotes({ note(0, 60, "a"), note(960, 60, "locked", true), note(1'440, 60, "c") });
    EXPECT_FALSE(roll().gestureActive);
    roll().eraseStep({ 730.0f, row });
    EXPECT_EQ(notes().size(), 3u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
