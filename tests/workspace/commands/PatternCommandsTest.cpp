/*
 * Exercises the pure pattern-editing functions: quantize, resize, transpose, humanize, random
 * velocity, snap to scale, and the placement and naming of new patterns. Notes and controller
 * events are built by small helpers and passed straight to the functions, with no workspace
 * involved. Across the tests, locked notes are left unchanged, and a selection predicate (note,
 * index) decides which unlocked notes an edit touches. Random velocity takes its draw function as
 * an argument, so tests can fix the values drawn.
 */
#include "workspace/commands/PatternCommands.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Velocity defaults to 100 and notes are unlocked unless asked.
Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity = 100,
          bool locked = false)
{
    Note made;
    made.start = start;
    made.length = length;
    made.pitch = pitch;
    made.velocity = velocity;
    made.locked = locked;
    return made;
}

ControllerEvent controller(std::int64_t tick, std::int32_t number, std::int32_t value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = number;
    event.value = value;
    return event;
}

// A selection predicate that chooses every note.
const auto everyNote = [](const Note&, std::size_t) { return true; };

TEST(PatternCommandsTest, QuantizeMovesUnlockedStartsToTheNearestStepInsideThePattern)
{
    // With a step of 240, 130 is nearer 240 and 110 is nearer 0. 120 lies exactly between them and
    // goes to 240. The locked copy at 130 stays.
    std::vector<Note> notes { note(130, 100, 60), note(110, 100, 60), note(120, 100, 60),
                              note(130, 100, 60, 100, true) };
    quantizeUnlockedNotes(notes, 240, 3840);
    EXPECT_EQ(notes[0].start, 240);
    EXPECT_EQ(notes[1].start, 0);
    EXPECT_EQ(notes[2].start, 240) << "a tie goes later";
    EXPECT_EQ(notes[3].start, 130) << "locked";

    // Rounding 3'830 to a step of 960 gives 3'840, the pattern end. The start is held at 3'839
    // instead, and the length is cut to the one tick left.
    std::vector<Note> late { note(3830, 480, 60) };
    quantizeUnlockedNotes(late, 960, 3840);
    EXPECT_EQ(late[0].start, 3839) << "never on the pattern's end";
    EXPECT_EQ(late[0].length, 1);
}

TEST(PatternCommandsTest, AResizeCutsNotesAndEventsAndLetsHeldPedalsGoAtTheNewEnd)
{
    PatternContent content;
    content.notes = { note(0, 480, 60), note(3000, 1920, 62), note(3840, 240, 64), note(7000, 240, 65) };
    content.controllers = { controller(100, 64, 127), controller(200, 66, 63), controller(3840, 1, 5),
                            controller(3900, 64, 0), controller(50, 69, 100) };

    // Notes starting at or after 3'840 are dropped, and 3'000 + 1'920 is cut to 840. A controller
    // event exactly at 3'840 is kept, while the one at 3'900 is dropped.
    const PatternContent resized = resizedPatternContent(content, 3840);

    ASSERT_EQ(resized.notes.size(), 2u);
    EXPECT_EQ(resized.notes[0].length, 480);
    EXPECT_EQ(resized.notes[1].length, 840);
    // Sorted by tick, events at one tick in list order: the modulation event at the end stays
    // and the sustain and hold pedals, still down, are let go there; sostenuto at 63 was up.
    const std::vector<ControllerEvent> expected { controller(50, 69, 100), controller(100, 64, 127),
                                                  controller(200, 66, 63), controller(3840, 1, 5),
                                                  controller(3840, 64, 0), controller(3840, 69, 0) };
    EXPECT_EQ(resized.controllers, expected);
}

TEST(PatternCommandsTest, TransposeAndHumanizeLeaveLockedNotesAndStayInRange)
{
    std::vector<Note> notes { note(0, 1, 120), note(0, 1, 5), note(0, 1, 60, 100, true) };
    // +12 on 120 stops at 127, and −12 on 5 stops at 0.
    transposeUnlockedNotes(notes, 12);
    EXPECT_EQ(notes[0].pitch, 127);
    EXPECT_EQ(notes[1].pitch, 17);
    EXPECT_EQ(notes[2].pitch, 60);
    notes[1].pitch = 5;
    transposeUnlockedNotes(notes, -12);
    EXPECT_EQ(notes[1].pitch, 0);

    // The same fixed sequence every time; locked notes neither change nor advance it.
    std::vector<Note> velocities { note(0, 1, 60, 100), note(0, 1, 60, 100, true), note(0, 1, 60, 100),
                                   note(0, 1, 60, 100), note(0, 1, 60, 100),       note(0, 1, 60, 3) };
    for (int run = 0; run < 2; ++run)
    {
        std::vector<Note> humanized = velocities;
        humanizeUnlockedVelocities(humanized);
        std::vector<std::int32_t> got;
        for (const Note& n : humanized)
            got.push_back(n.velocity);
        // Velocity 3 is varied yet stays at 1 or more, and the two runs match, showing the
        // sequence does not vary from call to call.
        EXPECT_EQ(got, (std::vector<std::int32_t> { 94, 100, 103, 94, 104, 1 }));
    }
}

TEST(PatternCommandsTest, TheRandomVelocityAmountIsAWholeNumberFrom0To32)
{
    // Surrounding spaces and a leading "+" are accepted, and "-0" counts as 0. Fractions,
    // negatives, values over 32, inner spaces and empty text are refused.
    const std::vector<std::pair<std::string, std::optional<int>>> cases {
        { "12 ", 12 },
        { "  0", 0 },
        { "32", 32 },
        { "+5", 5 },
        { "12.5", std::nullopt },
        { "-3", std::nullopt },
        { "33", std::nullopt },
        { "12a", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "1 2", std::nullopt },
        { "000000012", 12 },
        { "-0", 0 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseRandomVelocityAmount(text), expected) << "\"" << text << "\"";
}

TEST(PatternCommandsTest, RandomVelocityVariesTheChosenUnlockedNotesWithinTheAmountAndTheRange)
{
    // The draw at both ends of its range shows the span: amount 32 on 10 gives 1-42, on 120 88-127.
    for (const int drawn : { 0, 64 })
    {
        std::vector<Note> notes { note(0, 1, 60, 10), note(0, 1, 60, 120), note(0, 1, 60, 50, true),
                                  note(0, 1, 60, 50) };
        std::vector<int> ranges;
        // Index 2 is locked and index 3 is left out by the predicate. Each of the two remaining
        // notes draws from 2 × 32 + 1 = 65 values: a draw of 0 is −32 and a draw of 64 is +32,
        // with results clamped to 1–127.
        randomizeVelocities(
            notes, 32, [](const Note& n, std::size_t index) { return index != 3 || n.velocity != 50; },
            [&](int range)
            {
                ranges.push_back(range);
                return drawn;
            });
        EXPECT_EQ(ranges, (std::vector<int> { 65, 65 })) << "locked and unchosen notes draw nothing";
        EXPECT_EQ(notes[0].velocity, drawn == 0 ? 1 : 42);
        EXPECT_EQ(notes[1].velocity, drawn == 0 ? 88 : 127);
        EXPECT_EQ(notes[2].velocity, 50);
        EXPECT_EQ(notes[3].velocity, 50);
    }
    std::vector<Note> untouched { note(0, 1, 60, 10) };
    // Amount 0 never calls the draw, so a throwing draw function proves the edit is skipped.
    randomizeVelocities(untouched, 0, everyNote, [](int) -> int { throw std::logic_error("no draw for 0"); });
    EXPECT_EQ(untouched[0].velocity, 10);
}

TEST(PatternCommandsTest, SnapToScalePrefersTheLowerOfTwoEquallyNearPitches)
{
    std::vector<Note> notes { note(0, 1, 61), note(0, 1, 66), note(0, 1, 61, 100, true), note(0, 1, 63) };
    // With arguments 0 and 0, 61 and 66 both lie equally near two scale pitches and go down, to 60
    // and 65.
    snapNotesToScale(notes, 0, 0, [](const Note&, std::size_t index) { return index != 3; });
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[1].pitch, 65);
    EXPECT_EQ(notes[2].pitch, 61) << "locked";
    EXPECT_EQ(notes[3].pitch, 63) << "not selected";
    EXPECT_THROW(snapNotesToScale(notes, 0, 99, everyNote), std::invalid_argument);
}

TEST(PatternCommandsTest, ANewPatternStartsOnTheNearestSixteenthAndCountsThePatterns)
{
    // A sixteenth is 240 ticks. 1'000 goes to 960. 1'080 lies exactly between 960 and 1'200 and
    // goes later. 119 rounds to 0, and negative positions are held at 0.
    EXPECT_EQ(newPatternStart(1000), 960);
    EXPECT_EQ(newPatternStart(1080), 1200);
    EXPECT_EQ(newPatternStart(119), 0);
    EXPECT_EQ(newPatternStart(-500), 0);
    EXPECT_EQ(newPatternName(0), "Pattern 1");
    EXPECT_EQ(newPatternName(3), "Pattern 4");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
