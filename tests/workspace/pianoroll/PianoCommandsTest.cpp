// The piano roll's note commands and keys inside a headless Workspace: select all, delete, copy,
// cut, paste, duplicate and transpose, each one undo step at most, and the keys that reach them.

#include "workspace/core/Workspace.h"

#include "workspace/pianoroll/NoteRules.h"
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

// This fixture builds on PianoRollFixture's headless Workspace, using its note builder, note list,
// undo count and roll accessor.
class PianoCommandsTest : public tests::PianoRollFixture
{
protected:
    // The pattern keeps its notes ordered by start and pitch, so tests find them by place.
    [[nodiscard]] Note noteAt(std::int64_t start, std::int32_t pitch)
    {
        for (const Note& found : notes())
            if (found.start == start && found.pitch == pitch)
                return found;
        // On a miss it records a failure but returns a default Note, so the test goes on and
        // reports its other checks.
        ADD_FAILURE() << "no note at " << start << " on " << pitch;
        return {};
    }

    // Builds a key press with no text character and returns whether the roll used the key.
    bool press(int code, juce::ModifierKeys modifiers = {})
    {
        return roll().keyPressed({ code, modifiers, 0 });
    }
};

// JUCE's command modifier, which is Cmd on macOS and Ctrl elsewhere.
const juce::ModifierKeys ctrl { juce::ModifierKeys::commandModifier };

TEST_F(PianoCommandsTest, CopyAndRepeatedPastesFollowEachOtherAsOneUndoStepEach)
{
    setNotes({ note(0, 60, "a"), note(480, 64, "b", true), note(960, 67, "c") });
    roll().selectedKeys = { "event:a", "event:b" };

    // The copy covers a and b. b starts at 480 and, 240 ticks long, ends at 720. That 720 is both
    // the clipboard's span and the tick where the next paste lands.
    EXPECT_TRUE(press('C', ctrl));
    ASSERT_EQ(roll().clipboardNotes.size(), 2u);
    EXPECT_EQ(roll().clipboardLength, 720);
    EXPECT_EQ(roll().pastePosition, 720);
    EXPECT_FALSE(roll().clipboardNotes[1].locked) << "the clipboard holds free copies";
    // Ids are cleared in the clipboard; each paste hands out fresh ones.
    EXPECT_TRUE(roll().clipboardNotes[1].id.empty());

    const auto steps = undoSteps();
    EXPECT_TRUE(press('V', ctrl));
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_TRUE(press('V', ctrl));
    EXPECT_EQ(undoSteps(), steps + 2);
    // Three originals plus two pasted copies, pasted twice, make seven notes.
    ASSERT_EQ(notes().size(), 7u);
    // The first paste starts at pastePosition 720, which puts a's copy at 720 and b's copy at 720
    // + 480.
    EXPECT_EQ(noteAt(720, 60).velocity, 90) << "right after the copied notes";
    EXPECT_FALSE(noteAt(720 + 480, 64).locked);
    const Note second = noteAt(1'440, 60); // the second paste continues after the first
    const Note secondLocked = noteAt(1'920, 64);
    // The selection moves to the notes of the most recent paste.
    EXPECT_EQ(roll().selectedKeys,
              (std::vector<std::string> { "event:" + second.id, "event:" + secondLocked.id }));
    // Each paste advances by the clipboard span: 1440 + 720 = 2160.
    EXPECT_EQ(roll().pastePosition, 2'160);

    // Nothing selected: an empty clipboard, and a paste then does nothing.
    roll().selectedKeys.clear();
    // A lower-case letter works like an upper-case one. An empty selection copies nothing and
    // resets the paste position to 0.
    EXPECT_TRUE(press('c', ctrl));
    EXPECT_TRUE(roll().clipboardNotes.empty());
    EXPECT_EQ(roll().pastePosition, 0);
    press('V', ctrl);
    EXPECT_EQ(notes().size(), 7u);
    // An empty paste adds no undo step.
    EXPECT_EQ(undoSteps(), steps + 2);
}

TEST_F(PianoCommandsTest, CutAndDeleteLeaveLockedNotesWhereTheyAre)
{
    setNotes({ note(0, 60, "a"), note(480, 64, "locked", true), note(960, 67, "c") });
    roll().selectedKeys = { "event:a", "event:locked" };
    const auto steps = undoSteps();

    // The lower-case cut below relies on selectAll having selected the notes first.
    EXPECT_TRUE(press('X', ctrl));
    ASSERT_EQ(roll().clipboardNotes.size(), 1u) << "cut takes only the unlocked notes";
    EXPECT_EQ(roll().clipboardNotes[0].pitch, 60);
    // a has been removed, leaving the locked note and c.
    auto left = notes();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, "locked");
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:locked" }))
        << "a locked note with an id stays selected";

    // Select all follows the pattern's note order.
    roll().selectAll();
    EXPECT_EQ(roll().selectedKeys, (std::vector<std::string> { "event:locked", "event:c" }));
    // Delete removes only the unlocked c, in one undo step.
    EXPECT_TRUE(press(juce::KeyPress::deleteKey));
    left = notes();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "locked");
    EXPECT_EQ(undoSteps(), steps + 2);

    // While a job runs, Ctrl+X is used but changes nothing.
    roll().selectAll();
    // The flag is reset right after the key so that it does not affect the checks that follow.
    workspace.jobRunning = true;
    EXPECT_TRUE(press('x', ctrl));
    workspace.jobRunning = false;
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_EQ(undoSteps(), steps + 2);
}

TEST_F(PianoCommandsTest, DuplicateSelectsTheCopiesAndMovesThePastePosition)
{
    // The middle note is locked and has no id, so it can only be selected through a legacy key.
    setNotes({ note(0, 60, "a"), note(240, 62, "", true), note(960, 67, "c") });
    // Pruning first records this pattern's context before the legacy key for the note at index 1
    // is made.
    roll().pruneSelection();
    roll().selectedKeys = { "event:a", roll().noteSelectionKey(notes()[1], 1) };
    const auto steps = undoSteps();

    // Ctrl+D and Ctrl+B both duplicate, each as one undo step.
    for (const int key : { 'D', 'B' })
    {
        EXPECT_TRUE(press(key, ctrl));
    }
    EXPECT_EQ(undoSteps(), steps + 2);
    ASSERT_EQ(notes().size(), 7u);
    // The first copy spans 0-480 again at 480; the second duplicates those copies at 960.
    const Note firstCopy = noteAt(480, 60);
    // The copy of the locked note at 240 lands at 720. It is unlocked and is given an id ending in
    // "-1".
    const Note lockedCopy = noteAt(720, 62);
    EXPECT_FALSE(lockedCopy.locked);
    EXPECT_TRUE(lockedCopy.id.ends_with("-1")) << lockedCopy.id;
    EXPECT_TRUE(noteAt(240, 62).locked) << "the locked original stays";
    // The second duplicate copies the selected first copies, which span 480 ticks, so a's copy
    // moves from 480 to 960.
    const Note secondCopy = noteAt(960, 60);
    const Note secondLockedCopy = noteAt(1'200, 62);
    EXPECT_NE(secondCopy.id, firstCopy.id);
    // The selection follows the newest copies each time.
    EXPECT_EQ(roll().selectedKeys,
              (std::vector<std::string> { "event:" + secondCopy.id, "event:" + secondLockedCopy.id }));
    // The paste position ends at the end of the second copies' span, 960 + 480 = 1440.
    EXPECT_EQ(roll().pastePosition, 1'440);

    EXPECT_TRUE(press('d'));
    EXPECT_EQ(workspace.pianoTool, 2) << "D without Ctrl picks Draw";
    EXPECT_EQ(notes().size(), 7u);
}

TEST_F(PianoCommandsTest, TransposeKeysKeepTheGroupInsideTheKeys)
{
    setNotes({ note(0, 127, "top"), note(240, 5, "low"), note(480, 20, "high") });
    const auto steps = undoSteps();

    roll().selectedKeys = { "event:top" };
    // A note already at 127 cannot move up, so the step is clamped to zero and nothing changes.
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_EQ(notes()[0].pitch, 127);
    EXPECT_EQ(undoSteps(), steps) << "a clamped-away transpose leaves no undo step";

    roll().selectedKeys = { "event:low", "event:high" };
    // Shift+Down asks for 12 steps down, but low at 5 allows only 5. The whole group moves by 5,
    // so high goes from 20 to 15.
    EXPECT_TRUE(press(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ(notes()[1].pitch, 0) << "an octave down stops at the lowest key, spacing kept";
    EXPECT_EQ(notes()[2].pitch, 15);
    EXPECT_EQ(undoSteps(), steps + 1);
    // Up then moves both notes by one: low goes to 1 and high to 16.
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    EXPECT_EQ(notes()[1].pitch, 1);
    EXPECT_EQ(undoSteps(), steps + 2);
}

TEST_F(PianoCommandsTest, ToolKeysEscapeAndAltReachWhatTheyShould)
{
    setNotes({ note(0, 60, "a") });
    struct Case
    {
        int key;
        int tool;
    };
    // Each case is a key without modifiers and the tool it should pick. The lower-case 'e' shows
    // that letters work in either case.
    for (const Case c :
         { Case { '5', 5 }, Case { 'V', 1 }, Case { 'e', 3 }, Case { '6', 6 }, Case { 'T', 4 } })
    {
        EXPECT_TRUE(press(c.key)) << static_cast<char>(c.key);
        EXPECT_EQ(workspace.pianoTool, c.tool) << static_cast<char>(c.key);
    }
    EXPECT_EQ(workspace.pianoTool, 4);
    press('3', juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(workspace.pianoTool, 4) << "Shift keeps the tool";

    // Alt together with the command modifier keeps A from meaning select all.
    press('A', juce::ModifierKeys(juce::ModifierKeys::commandModifier | juce::ModifierKeys::altModifier));
    EXPECT_TRUE(roll().selectedKeys.empty()) << "Alt+A does not select all";
    EXPECT_TRUE(press('a', ctrl));
    EXPECT_EQ(roll().selectedKeys.size(), 1u);

    // Escape both ends the open gesture and clears the selection.
    roll().beginGesture();
    press(juce::KeyPress::escapeKey);
    EXPECT_TRUE(roll().selectedKeys.empty());
    EXPECT_FALSE(roll().gestureActive);
}

TEST(PianoNoteTransform, DeltasAreClampedForTheGroupAndLockedNotesStay)
{
    const auto make = [](std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity,
                         bool locked = false)
    {
        Note made;
        made.start = start;
        made.length = length;
        made.pitch = pitch;
        made.velocity = velocity;
        made.locked = locked;
        return made;
    };
    const std::vector<Note> notes { make(480, 240, 60, 100), make(960, 480, 64, 120),
                                    make(0, 240, 50, 50, true) };
    // Every index is selected, including the locked note, so the locked note staying put is part
    // of the rule under test.
    const auto all = [](const Note&, std::size_t) { return true; };
    struct Case
    {
        const char* name;
        std::int64_t dt;
        int dp;
        std::int64_t dl;
        int dv;
        std::vector<std::int64_t> starts;
        std::vector<std::int32_t> pitches;
        std::vector<std::int64_t> lengths;
        std::vector<std::int32_t> velocities;
    };
    // Time, pitch and length deltas are clamped once for the whole group. "Left past 0" becomes
    // −480 because of the note at 480, and "up past 127" becomes +63 because of pitch 64. Velocity
    // is clamped per note: +200 takes both notes to 127, and −110 leaves 1 and 10. The locked note
    // never changes.
    const std::vector<Case> cases {
        { "left past 0",
          -1'000,
          0,
          0,
          0,
          { 0, 480, 0 },
          { 60, 64, 50 },
          { 240, 480, 240 },
          { 100, 120, 50 } },
        { "right past the end",
          5'000,
          0,
          0,
          0,
          { 1'440, 1'920, 0 },
          { 60, 64, 50 },
          { 240, 480, 240 },
          { 100, 120, 50 } },
        { "up past 127",
          0,
          100,
          0,
          0,
          { 480, 960, 0 },
          { 123, 127, 50 },
          { 240, 480, 240 },
          { 100, 120, 50 } },
        { "shorter than a tick",
          0,
          0,
          -1'000,
          0,
          { 480, 960, 0 },
          { 60, 64, 50 },
          { 1, 241, 240 },
          { 100, 120, 50 } },
        { "longer than the pattern",
          0,
          0,
          5'000,
          0,
          { 480, 960, 0 },
          { 60, 64, 50 },
          { 1'200, 1'440, 240 },
          { 100, 120, 50 } },
        { "velocity per note",
          0,
          0,
          0,
          200,
          { 480, 960, 0 },
          { 60, 64, 50 },
          { 240, 480, 240 },
          { 127, 127, 50 } },
        { "velocity floor",
          0,
          0,
          0,
          -110,
          { 480, 960, 0 },
          { 60, 64, 50 },
          { 240, 480, 240 },
          { 1, 10, 50 } },
    };
    for (const Case& c : cases)
    {
        // 2400 is the pattern length. It limits how far right a note may move: the note at 960
        // with length 480 can gain at most 960, which takes starts to 1440 and 1920, or lengths to
        // 1200 and 1440.
        const auto result = transformSelectedNotes(notes, all, 2'400, c.dt, c.dp, c.dl, c.dv);
        ASSERT_EQ(result.size(), 3u) << c.name;
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(result[i].start, c.starts[i]) << c.name << " note " << i;
            EXPECT_EQ(result[i].pitch, c.pitches[i]) << c.name << " note " << i;
            EXPECT_EQ(result[i].length, c.lengths[i]) << c.name << " note " << i;
            EXPECT_EQ(result[i].velocity, c.velocities[i]) << c.name << " note " << i;
        }
    }
    const auto none = [](const Note&, std::size_t) { return false; };
    // When nothing is selected, every note comes back unchanged.
    EXPECT_EQ(transformSelectedNotes(notes, none, 2'400, 100, 1, 1, 1), notes);
}

TEST(PianoToolKeys, DigitsAndLettersPickTheirTools)
{
    EXPECT_EQ(pianoToolForKey('1'), 1);
    EXPECT_EQ(pianoToolForKey('v'), 1);
    EXPECT_EQ(pianoToolForKey('V'), 1);
    EXPECT_EQ(pianoToolForKey('5'), 5);
    EXPECT_EQ(pianoToolForKey('B'), 6);
    // A result of 0 means the key picks no tool. That holds for an unused digit, an unused letter
    // and a code point outside ASCII.
    EXPECT_EQ(pianoToolForKey('7'), 0);
    EXPECT_EQ(pianoToolForKey('x'), 0);
    EXPECT_EQ(pianoToolForKey(0x00e9), 0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
