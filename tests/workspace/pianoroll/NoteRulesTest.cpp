/*
 * These tests check the piano roll's pure note rules without a window or a Workspace. They cover
 * where a double-click adds a note, how clipboard notes are pasted, which notes an erase segment
 * removes, the row height chosen for a viewport, and how selection keys are named and pruned. The
 * helpers `note` and `pattern` build plain values and leave every field they do not set at its
 * default. `clicked` runs one click against an empty note list, checked against a pattern of the
 * given length. Each test passes fixed inputs and compares the results field by field, and no
 * state is shared between tests.
 */
#include "workspace/pianoroll/NoteRules.h"

#include "document/model/MidiPattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Only start, length, pitch, id and the lock are set here, so velocity, probability and the other
// fields keep Note's defaults.
Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string id = {},
          bool locked = false)
{
    Note made;
    made.start = start;
    made.length = length;
    made.pitch = pitch;
    made.id = std::move(id);
    made.locked = locked;
    return made;
}

// The id is always "pattern-1". The revision defaults to 0, and the pruning test passes 12 and 13
// to tell an edited pattern from an unchanged one.
MidiPattern pattern(std::int64_t length, std::vector<Note> notes = {}, std::uint64_t revision = 0)
{
    MidiPattern made;
    made.id = "pattern-1";
    made.length = length;
    made.revision = revision;
    made.notes = std::move(notes);
    return made;
}

// What one double-click adds to an empty pattern, if anything.
std::optional<Note> clicked(NewNoteClick click, std::int64_t patternLength)
{
    // The result list starts empty and is separate from the pattern's own notes, so a successful
    // add must leave exactly one entry in it.
    std::vector<Note> notes;
    // The pattern is used only for its length, which bounds where a click may add a note and how
    // long that note may be.
    if (!addNoteAtClick(notes, pattern(patternLength), click))
        return std::nullopt;
    EXPECT_EQ(notes.size(), 1u);
    return notes.front();
}

TEST(NoteRulesTest, ADoubleClickAddsANoteOnTheNearestGridStepWithinThePattern)
{
    // x and y are the click in pixels, and pixelsPerTick is the zoom. grid is the snap step and
    // length the requested note length, both in ticks. start is the expected start, or empty when
    // the click adds nothing.
    struct Case
    {
        const char* what;
        int x;
        int y;
        float pixelsPerTick;
        std::int64_t grid;
        std::int64_t length;
        std::int64_t patternLength;
        std::optional<std::int64_t> start;
        std::int64_t noteLength;
        std::int32_t pitch;
    };
    // Tracing the first case: x 250 at 0.5 pixels per tick is 500 ticks, 500 / 240 rounds to step
    // 2, so the start is 480. In the third case, 3720 + 480 would pass the end at 3840, so the
    // length is cut to 120. A y of 1016 is 127 rows of 8, which is pitch 0, and a y of 5000 is
    // clamped to that same pitch.
    const std::vector<Case> cases {
        { "500 ticks is 2.08 steps", 250, 0, 0.5f, 240, 240, 3840, 480, 240, 127 },
        { "2.5 steps round up", 300, 8, 0.5f, 240, 240, 3840, 720, 240, 126 },
        { "cut at the pattern's end", 3720, 7, 1.0f, 120, 480, 3840, 3720, 120, 127 },
        { "the pattern's end adds nothing", 3840, 0, 1.0f, 120, 480, 3840, std::nullopt, 0, 0 },
        { "left of the grid's first step", -40, 0, 1.0f, 240, 240, 3840, 0, 240, 127 },
        { "the lowest row", 0, 1016, 1.0f, 240, 240, 3840, 0, 240, 0 },
        { "below the lowest row", 0, 5000, 1.0f, 240, 240, 3840, 0, 240, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The y values assume the fixed 8 as the row height: y 8 is one row down, giving pitch
        // 126. The 100 and "note-new" come back as the new note's velocity and id.
        NewNoteClick click { c.x, c.y, c.pixelsPerTick, 8, c.grid, c.length, 100, "note-new" };
        const auto added = clicked(click, c.patternLength);
        // An assert here ends the test on a mismatch, before the lines below dereference an empty
        // expected start.
        ASSERT_EQ(added.has_value(), c.start.has_value());
        if (!added.has_value())
            continue;
        EXPECT_EQ(added->start, *c.start);
        EXPECT_EQ(added->length, c.noteLength);
        EXPECT_EQ(added->pitch, c.pitch);
        // These are the values every new note starts with: the click's velocity and id, unlocked,
        // probability 1 and a single ratchet.
        EXPECT_EQ(added->velocity, 100);
        EXPECT_EQ(added->id, "note-new");
        EXPECT_FALSE(added->locked);
        EXPECT_FLOAT_EQ(added->probability, 1.0f);
        EXPECT_EQ(added->ratchets, 1);
    }
}

TEST(NoteRulesTest, APasteCopiesEveryFieldButTheStartAndTheIdEvenALockedNote)
{
    Note locked = note(0, 480, 64, "", true);
    locked.velocity = 77;
    locked.probability = 0.5f;
    const std::vector<Note> clipboard { note(120, 240, 60), locked };
    std::vector<Note> notes { note(0, 960, 48, "kept") };

    // Clipboard starts are offsets from the paste tick: 120 becomes 2040 and 0 becomes 1920. The
    // ids are handed out in clipboard order.
    pasteClipboardNotes(notes, clipboard, 1920, { "note-a", "note-b" });

    ASSERT_EQ(notes.size(), 3u);
    // The existing notes keep their place, and the copies are appended after them in clipboard
    // order.
    EXPECT_EQ(notes[0].id, "kept");
    EXPECT_EQ(notes[1].start, 2040);
    EXPECT_EQ(notes[1].id, "note-a");
    EXPECT_EQ(notes[2].start, 1920);
    EXPECT_EQ(notes[2].id, "note-b");
    EXPECT_TRUE(notes[2].locked) << "a pasted copy of a locked note stays locked";
    EXPECT_EQ(notes[2].velocity, 77);
    EXPECT_FLOAT_EQ(notes[2].probability, 0.5f);
    EXPECT_EQ(notes[2].length, 480);
}

TEST(NoteRulesTest, AnEraseStepRemovesTheUnlockedNotesItsSegmentCrossesEvenBetweenEvents)
{
    // One pixel per tick, rows of 8: pitch 60 is the row from y 536 to 543.
    std::vector<Note> notes { note(100, 50, 60, "a"), note(300, 50, 60, "b"),
                              note(500, 50, 60, "locked", true), note(700, 50, 60, "c"),
                              note(300, 50, 72, "other row") };
    // Pitch 60's row starts at 8 × 67 = 536, so the segment runs 2 pixels inside that row, at y
    // 538.
    const float rowTop = 8.0f * (127 - 60) + 2.0f;

    // From left of the first note to between the third and fourth: no event fell inside a note.
    EXPECT_TRUE(eraseAlongSegment(notes, { 20.0f, rowTop }, { 600.0f, rowTop }, 1.0f, 8));
    // a and b go because the segment crosses them. The locked note stays even though the segment
    // crosses it too. "other row" stays because it is on pitch 72.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].id, "locked");
    EXPECT_EQ(notes[1].id, "c");
    EXPECT_EQ(notes[2].id, "other row");

    // x 600 to 650 falls in the gap between the locked note's end at 550 and c's start at 700.
    EXPECT_FALSE(eraseAlongSegment(notes, { 600.0f, rowTop }, { 650.0f, rowTop }, 1.0f, 8))
        << "nothing there";
    // A segment of zero length at 720 lies inside c (700 to 750), so a single press erases the
    // note under it.
    EXPECT_TRUE(eraseAlongSegment(notes, { 720.0f, rowTop }, { 720.0f, rowTop }, 1.0f, 8))
        << "a press on a note";
    // Only the locked note and the pitch-72 note are left.
    EXPECT_EQ(notes.size(), 2u);
}

TEST(NoteRulesTest, TheRowHeightGrowsInAShortViewportUnlessSomethingRecords)
{
    struct Case
    {
        int setting;
        int viewport;
        bool recording;
        int expected;
    };
    // Each case is the setting, the viewport height in pixels, the recording flag and the expected
    // height. A viewport of 200 grows 8 to 12 and 120 grows it to 10, while 240 and 100 leave it
    // at 8. A setting of 20 is kept, recording keeps 8, and a setting of 0 comes out as 1.
    for (const auto& c : std::vector<Case> { { 8, 240, false, 8 },
                                             { 8, 200, false, 12 },
                                             { 8, 100, false, 8 },
                                             { 20, 200, false, 20 },
                                             { 8, 120, false, 10 },
                                             { 8, 200, true, 8 },
                                             { 0, 400, false, 1 } })
        EXPECT_EQ(pianoRollRowHeight(c.setting, c.viewport, c.recording), c.expected)
            << c.setting << " in " << c.viewport << (c.recording ? " recording" : "");
}

TEST(NoteRulesTest, SelectionKeysNameNotesByIdOrByRevisionAndIndex)
{
    // The second argument is the note's index and the third the pattern revision. A note with an
    // id is keyed by that id alone.
    EXPECT_EQ(noteSelectionKey(note(0, 1, 60, "n1"), 3, 12), "event:n1");
    // A note without an id is keyed by revision, then index, so its key stops matching once the
    // revision changes.
    EXPECT_EQ(noteSelectionKey(note(0, 1, 60), 3, 12), "legacy:12:3");
}

TEST(NoteRulesTest, PruningDropsLegacyKeysOnANewRevisionAndKeysOfGoneNotes)
{
    // The note at index 0 has no id, while the notes at indexes 1 and 2 carry n2 and n3.
    const MidiPattern before =
        pattern(3840, { note(0, 240, 60), note(240, 240, 62, "n2"), note(480, 240, 64, "n3") }, 12);
    NoteSelection selection;
    EXPECT_TRUE(pruneNoteSelection(selection, &before, "part-1", 7)) << "a new context";
    // These keys are set only after the first prune has recorded the context, so the later calls
    // test pruning rather than a context change.
    selection.keys = { "legacy:12:0", "event:n3", "event:n2", "event:gone", "legacy:12:1" };

    // Same revision: a legacy key stays while a note at its index yields it.
    EXPECT_FALSE(pruneNoteSelection(selection, &before, "part-1", 7));
    EXPECT_EQ(selection.keys, (std::vector<std::string> { "legacy:12:0", "event:n3", "event:n2" }));

    // An edit raised the revision and removed n2: every legacy key goes, event keys of notes that
    // are still there stay in their order.
    const MidiPattern after = pattern(3840, { note(0, 240, 60), note(480, 240, 64, "n3") }, 13);
    // Only the revision changed, so this still returns false while it drops the legacy key and the
    // key for the removed n2.
    EXPECT_FALSE(pruneNoteSelection(selection, &after, "part-1", 7));
    EXPECT_EQ(selection.keys, (std::vector<std::string> { "event:n3" }));
    EXPECT_EQ(selection.revision, 13u);

    // Another track, document or no pattern at all: nothing stays selected.
    EXPECT_TRUE(pruneNoteSelection(selection, &after, "part-2", 7));
    EXPECT_TRUE(selection.keys.empty());
    selection.keys = { "event:n3" };
    // A different document number, 8 instead of 7, also counts as a new context.
    EXPECT_TRUE(pruneNoteSelection(selection, &after, "part-2", 8));
    EXPECT_TRUE(selection.keys.empty());
    selection.keys = { "event:n3" };
    // With no pattern at all, the recorded revision also falls back to 0.
    EXPECT_TRUE(pruneNoteSelection(selection, nullptr, "part-2", 8));
    EXPECT_TRUE(selection.keys.empty());
    EXPECT_EQ(selection.revision, 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
