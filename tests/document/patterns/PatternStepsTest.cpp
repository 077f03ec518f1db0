/*
 * Tests the step-sequencer operations on a MidiPattern: validation of length, meters, notes and
 * controllers; splitting a pattern into bars by its own meters; finding the note at a grid step;
 * and the edits that clear or re-velocity a step, clear or fill a row within a bar, and apply
 * swing. Edits are called on const patterns and return the edited pattern, checking the source
 * before their own arguments and refusing to touch locked notes. Swung notes carry swingOffset,
 * and step matching, bar membership and row edits use the unswung start, which is start minus
 * swingOffset. refusal returns the refusal text, or "accepted" when the call completes.
 */
#include "document/patterns/PatternSteps.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::refusal;

// Builds a bare note; the default length of 240 is one sixteenth at 960 ticks per quarter, with
// velocity 100.
Note note(std::int64_t start, std::int32_t pitch, std::int64_t length = 240, std::int32_t velocity = 100)
{
    Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

// The note sounds at gridTick + offset with length 100 and records the offset, so its unswung
// start is gridTick.
Note swung(std::int64_t gridTick, std::int64_t offset, std::int32_t pitch)
{
    auto n = note(gridTick + offset, pitch, 100);
    n.swingOffset = offset;
    return n;
}

Note locked(Note n)
{
    n.locked = true;
    return n;
}

// Meters default to empty, and the tests then expect 4/4 bars of 3840 ticks.
MidiPattern pattern(std::int64_t length, std::vector<Note> notes = {}, std::vector<MeterPoint> meters = {})
{
    MidiPattern p;
    p.id = "p";
    p.name = "Beat";
    p.length = length;
    p.notes = std::move(notes);
    p.meters = std::move(meters);
    return p;
}

// Collects the starts in the pattern's note order, so the results also show how edits sort notes.
std::vector<std::int64_t> startsOf(const MidiPattern& p, std::int32_t pitch)
{
    std::vector<std::int64_t> starts;
    for (const auto& n : p.notes)
        if (n.pitch == pitch)
            starts.push_back(n.start);
    return starts;
}

TEST(PatternSteps, ValidationNamesTheFirstBrokenRule)
{
    struct Case
    {
        const char* what;
        MidiPattern pattern;
        std::string message;
    };
    auto withNote = [](Note n) { return pattern(3840, { n }); };
    auto badPitch = note(0, 128);
    auto badProbability = note(0, 36);
    badProbability.probability = std::numeric_limits<float>::quiet_NaN();
    auto badRatchets = note(0, 36);
    // 17 repeats exceeds the allowed count, while 16 passes validation and is used in the swing
    // test below.
    badRatchets.ratchets = 17;
    auto overflowing = note(0, 36);
    // start − INT64_MIN overflows when the unswung start is computed, so the note is refused as
    // outside.
    overflowing.swingOffset = std::numeric_limits<std::int64_t>::min();
    auto unswungBeforeStart = note(60, 36);
    unswungBeforeStart.swingOffset = 120; // unswung start -60: allowed
    auto controllerPattern = pattern(3840);
    controllerPattern.controllers.push_back({ 3841, 64, 127, {}, {} });
    auto endController = pattern(3840);
    endController.controllers.push_back({ 3840, 64, 0, {}, {} });

    const std::string stepValues = "A step has invalid pitch, velocity, probability or repeat count.";
    const std::string outside = "A step lies outside the pattern.";
    // Each case sits on one rule's edge. Length must be 1 to 115,200,000 ticks, and a meter must
    // start before the length. A note must have nonzero length and end by the length: 3700 + 140 =
    // 3840 passes, while 3700 + 141 fails. Controllers may sit on the length itself but not past
    // it.
    const std::vector<Case> cases {
        { "zero length", pattern(0), "Pattern length must be between one tick and 120,000 quarter notes." },
        { "too long", pattern(115'200'001),
          "Pattern length must be between one tick and 120,000 quarter notes." },
        { "longest", pattern(115'200'000), "accepted" },
        { "bad meter", pattern(3840, {}, { MeterPoint { 0, 3, 5, {} } }),
          "Invalid meter: use 1\u201364 beats and a power-of-two denominator through 64." },
        { "meter at end", pattern(3840, {}, { MeterPoint { 3840, 3, 4, {} } }),
          "A pattern signature lies outside its length." },
        { "pitch", withNote(badPitch), stepValues },
        { "probability", withNote(badProbability), stepValues },
        { "ratchets", withNote(badRatchets), stepValues },
        { "tail past end", withNote(note(3700, 36, 141)), outside },
        { "tail to end", withNote(note(3700, 36, 140)), "accepted" },
        { "zero length note", withNote(note(0, 36, 0)), outside },
        { "unswung overflow", withNote(overflowing), outside },
        { "unswung before start", withNote(unswungBeforeStart), "accepted" },
        { "controller past end", controllerPattern,
          "A controller lies outside the pattern or valid MIDI range." },
        { "controller at end", endController, "accepted" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { c.pattern.validateSteps(); }), c.message) << c.what;
}

TEST(PatternSteps, ValidationCountsNotesAndControllersTogether)
{
    auto p = pattern(3840, { note(0, 36) });
    // One note plus 999,999 controllers is exactly 1,000,000 events, the most accepted.
    p.controllers.resize(999'999);
    EXPECT_EQ(refusal([&] { p.validateSteps(); }), "accepted");
    p.controllers.emplace_back();
    EXPECT_EQ(refusal([&] { p.validateSteps(); }), "The pattern exceeds the one-million event limit.");
}

TEST(PatternSteps, BarsFollowThePatternsOwnMeterAndTheLengthCutsTheLastBar)
{
    // Length 7720 gives a 4/4 bar [0, 3840), a 3/4 bar of 2880 ticks [3840, 6720), then a 3/4 bar
    // cut to 1000 ticks whose nominal end would be 9600.
    const auto bars = patternBars(pattern(3840 + 2880 + 1000, {}, { MeterPoint { 3840, 3, 4, { 2, 1 } } }));
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].start, 0);
    EXPECT_EQ(bars[0].end, 3840);
    EXPECT_EQ(bars[0].meter.numerator, 4);
    EXPECT_EQ(bars[1].start, 3840);
    EXPECT_EQ(bars[1].end, 6720);
    EXPECT_EQ(bars[1].meter, (MeterPoint { 3840, 3, 4, { 2, 1 } }));
    EXPECT_EQ(bars[2].start, 6720);
    EXPECT_EQ(bars[2].end, 7720);
    EXPECT_EQ(bars[2].nominalEnd, 9600);
}

TEST(PatternSteps, AtMost65536BarsAreListed)
{
    const std::vector<MeterPoint> quarter { MeterPoint { 0, 1, 4, {} } };
    // A 1/4 bar is 960 ticks, and 65,536 × 960 = 62,914,560; one more tick would start bar 65,537.
    const auto bars = patternBars(pattern(62'914'560, {}, quarter));
    ASSERT_EQ(bars.size(), 65'536u);
    EXPECT_EQ(bars.back().end, 62'914'560);
    EXPECT_EQ(refusal([&] { (void)patternBars(pattern(62'914'561, {}, quarter)); }),
              "The step sequencer supports up to 65,536 pattern bars.");
}

TEST(PatternSteps, StepCountIsTheCeilingWithinLimits)
{
    // The fields are start, end, nominal end and meter, giving a 1200-tick bar. 1200 / 240 = 5
    // steps; 1200 / 960 = 1.25, which rounds up to 2.
    const PatternBar bar { 3840, 3840 + 1200, 7680, {} };
    EXPECT_EQ(bar.stepCount(240), 5);
    EXPECT_EQ(bar.stepCount(960), 2);
    EXPECT_EQ(refusal([&] { (void)bar.stepCount(0); }), "Use a step grid of one quarter note or shorter.");
    EXPECT_EQ(refusal([&] { (void)bar.stepCount(961); }), "Use a step grid of one quarter note or shorter.");
    // An empty bar, whose end equals its start, is refused.
    EXPECT_EQ(refusal(
                  [&] {
                      (void)PatternBar { 100, 100, 200, {} }.stepCount(240);
                  }),
              "Choose a valid pattern bar.");
    // 4097 single-tick steps exceed the 4096 limit; 4096 is accepted.
    EXPECT_EQ(refusal(
                  [&] {
                      (void)PatternBar { 0, 4097, 4097, {} }.stepCount(1);
                  }),
              "This bar has too many steps. Choose a coarser grid.");
    EXPECT_EQ(PatternBar({ 0, 4096, 4096, {} }).stepCount(1), 4096);
}

TEST(PatternSteps, AStepHoldsNotesLessThanHalfAGridStepAway)
{
    struct Case
    {
        std::int64_t grid;
        std::int64_t noteAt;
        bool matches;
    };
    // Step at tick 960 of bar 0.
    const std::vector<Case> cases {
        { 240, 960 + 119, true },  { 240, 960 - 119, true }, { 240, 960 + 120, false },
        { 240, 960 - 120, false }, { 1, 960, true },         { 1, 961, false },
        { 3, 961, true },          { 3, 962, false },
    };
    // A note matches when its distance to the step is under half the grid. That is 120 for grid
    // 240, so 119 matches and 120 does not. With grid 1 only the exact tick matches; with grid 3 a
    // distance of 1 is under 1.5, but 2 is not.
    for (const auto& c : cases)
    {
        const auto p = pattern(7680, { note(c.noteAt, 36, 10) });
        EXPECT_EQ(p.findStepNote(960, 36, c.grid), c.matches ? 0 : -1) << c.grid << " " << c.noteAt;
    }
}

TEST(PatternSteps, AStepNeverReachesIntoAnotherBar)
{
    // 3,800 is within half a step of 3,840, but lies in bar 0.
    const auto p = pattern(7680, { note(3800, 36, 10) });
    // The step at 3840 lies in bar 1, so the bar-0 note at 3800 is not considered; from step 3720
    // it is 80 ticks away and found.
    EXPECT_EQ(p.findStepNote(3840, 36, 240), -1);
    EXPECT_EQ(p.findStepNote(3720, 36, 240), 0);
    // The last bar ends at the pattern length, not at its nominal end.
    const auto cut = pattern(5000, { note(4990, 36, 10) });
    // The cut bar is [3840, 5000), so 4999 is a valid step tick and the note at 4990 is 9 ticks
    // away.
    EXPECT_EQ(cut.findStepNote(4999, 36, 240), 0);
}

TEST(PatternSteps, FindStepNoteReturnsTheLastMatchAndChecksItsArguments)
{
    const auto p = pattern(3840, { note(240, 36), note(250, 36), note(240, 38), note(3000, 36) });
    // The notes at 240 and 250 both match and the higher index, 1, is returned; the pitch-38 note
    // at 240 is another row.
    EXPECT_EQ(p.findStepNote(240, 36, 240), 1);
    EXPECT_EQ(p.findStepNote(240, 40, 240), -1);
    EXPECT_EQ(refusal([&] { (void)p.findStepNote(240, 36, 0); }),
              "Use a step grid of one quarter note or shorter.");
    const std::string badStep = "Choose a step inside the pattern and a valid MIDI pitch.";
    // 3840 equals the length and is outside, as are −1 and pitch 128.
    EXPECT_EQ(refusal([&] { (void)p.findStepNote(3840, 36, 240); }), badStep);
    EXPECT_EQ(refusal([&] { (void)p.findStepNote(-1, 36, 240); }), badStep);
    EXPECT_EQ(refusal([&] { (void)p.findStepNote(0, 128, 240); }), badStep);
}

TEST(PatternSteps, SwungNotesAreFoundClearedAndReVelocitiedThroughTheirGridStep)
{
    const auto p = pattern(3840, { swung(240, 120, 36) });
    // The note sounds at 360 but is matched by its unswung start 240, so step 480 does not find
    // it.
    EXPECT_EQ(p.findStepNote(240, 36, 240), 0);
    EXPECT_EQ(p.findStepNote(480, 36, 240), -1);
    EXPECT_EQ(setStepVelocity(p, 240, 36, 240, 30).notes.at(0).velocity, 30);
    EXPECT_TRUE(clearPatternStep(p, 240, 36, 240).notes.empty());
}

TEST(PatternSteps, LockedNotesBlockClearingButNotReVelocityOfTheOthers)
{
    const auto p = pattern(3840, { locked(note(480, 36)), note(490, 36), note(480, 38) });
    // One locked note in the step is enough to refuse clearing.
    EXPECT_EQ(refusal([&] { (void)clearPatternStep(p, 480, 36, 240); }),
              "Unlock all notes in this step before clearing it.");

    // Only the unlocked notes of the step get the new velocity: the locked note at 480 stays at
    // 100, the one at 490 becomes 20, and pitch 38 is untouched.
    const auto edited = setStepVelocity(p, 480, 36, 240, 20);
    EXPECT_EQ(edited.notes[0].velocity, 100);
    EXPECT_EQ(edited.notes[1].velocity, 20);
    EXPECT_EQ(edited.notes[2].velocity, 100);
    EXPECT_EQ(refusal([&] { (void)setStepVelocity(p, 480, 36, 240, 0); }),
              "Use a step velocity between 1 and 127.");

    // Both pitch-36 notes, at 480 and 470, lie within 120 ticks of the step and are removed.
    const auto cleared =
        clearPatternStep(pattern(3840, { note(480, 36), note(480, 38), note(470, 36) }), 480, 36, 240);
    ASSERT_EQ(cleared.notes.size(), 1u);
    EXPECT_EQ(cleared.notes[0].pitch, 38);
}

TEST(PatternSteps, StepEditsValidateTheSourceFirst)
{
    auto broken = pattern(3840, { note(0, 36) });
    broken.notes[0].velocity = 0;
    const std::string message = "A step has invalid pitch, velocity, probability or repeat count.";
    // The source's velocity 0 is reported even where the arguments are also invalid, such as grid
    // 0 here, because the source is validated first.
    EXPECT_EQ(refusal([&] { (void)clearPatternStep(broken, 0, 36, 0); }), message);
    EXPECT_EQ(refusal([&] { (void)setStepVelocity(broken, 0, 36, 240, 80); }), message);
    EXPECT_EQ(refusal([&] { (void)clearStepRowInBar(broken, 0, 36); }), message);
    EXPECT_EQ(refusal([&] { (void)fillStepRowInBar(broken, 0, 36, 240, 1, 80); }), message);
    EXPECT_EQ(refusal([&] { (void)applyPatternSwing(broken, 240, 0.5); }), message);
}

TEST(PatternSteps, ClearingARowInABarGoesByUnswungStart)
{
    // A swung note of bar 0 sounds in bar 1 but belongs to bar 0.
    const auto p = pattern(7680, { swung(3720, 180, 36), note(3840, 36), note(4000, 38), note(7000, 36) });
    // swung(3720, 180) sounds at 3900 but its unswung 3720 is in bar 0. Clearing row 36 of bar 1
    // removes 3840 and 7000 and keeps that note, and pitch 38 is another row.
    const auto cleared = clearStepRowInBar(p, 1, 36);
    EXPECT_EQ(startsOf(cleared, 36), (std::vector<std::int64_t> { 3900 }));
    EXPECT_EQ(startsOf(cleared, 38), (std::vector<std::int64_t> { 4000 }));

    auto withLock = p;
    // notes[3] is the pitch-36 note at 7000 in bar 1, so its lock blocks the clear.
    withLock.notes[3].locked = true;
    EXPECT_EQ(refusal([&] { (void)clearStepRowInBar(withLock, 1, 36); }),
              "Unlock the notes in this sound row and bar before clearing it.");
    // The 7680-tick pattern has bars 0 and 1 only.
    EXPECT_EQ(refusal([&] { (void)clearStepRowInBar(p, 2, 36); }), "Choose an existing pattern bar.");
    EXPECT_EQ(refusal([&] { (void)clearStepRowInBar(p, 0, -1); }), "Choose a valid MIDI pitch.");
}

TEST(PatternSteps, FillingARowPlacesHitsEverySpacingSteps)
{
    // 3840 / 240 = 16 steps; spacing 2 takes steps 0, 2, …, 14, giving eight hits of one grid step
    // each.
    const auto filled = fillStepRowInBar(pattern(3840), 0, 36, 240, 2, 100);
    EXPECT_EQ(startsOf(filled, 36),
              (std::vector<std::int64_t> { 0, 480, 960, 1440, 1920, 2400, 2880, 3360 }));
    for (const auto& n : filled.notes)
    {
        EXPECT_EQ(n.length, 240);
        EXPECT_EQ(n.velocity, 100);
        EXPECT_TRUE(n.id.empty());
    }

    // The limit is 4,096 steps: a 4/4 bar holds 3,840 single-tick steps, a 5/4 bar 4,800.
    EXPECT_EQ(fillStepRowInBar(pattern(3840), 0, 36, 1, 1, 100).notes.size(), 3840u);
    EXPECT_EQ(
        refusal(
            [&] {
                (void)fillStepRowInBar(pattern(4800, {}, { MeterPoint { 0, 5, 4, {} } }), 0, 36, 1, 1, 100);
            }),
        "This bar has too many steps. Choose a coarser grid.");
    EXPECT_EQ(startsOf(fillStepRowInBar(pattern(3840), 0, 36, 960, 1, 100), 36),
              (std::vector<std::int64_t> { 0, 960, 1920, 2880 }));

    // A last bar cut to 1,200 ticks: steps 0 and 4, the second cut to what is left.
    const auto cut = fillStepRowInBar(pattern(3840 + 1200), 1, 36, 240, 4, 100);
    ASSERT_EQ(cut.notes.size(), 2u);
    EXPECT_EQ(cut.notes[0].start, 3840);
    EXPECT_EQ(cut.notes[1].start, 3840 + 960);
    // 5040 − 4800 leaves exactly 240, so the cut length equals the grid here.
    EXPECT_EQ(cut.notes[1].length, 240);

    // A 1000-tick last bar has ceil(1000 / 240) = 5 steps; step 4 starts at 4800 and is cut to
    // 4840 − 4800 = 40 ticks.
    const auto shortLast = fillStepRowInBar(pattern(3840 + 1000), 1, 36, 240, 4, 100);
    EXPECT_EQ(shortLast.notes.at(1).length, 40);
}

TEST(PatternSteps, FillingKeepsExactHitsAndReplacesTheRest)
{
    auto same = note(0, 36, 240, 100);
    same.id = "keep-me";
    same.variationSeed = 7;
    auto louder = note(480, 36, 240, 120);
    louder.id = "louder";
    auto unsure = note(960, 36, 240, 100);
    unsure.probability = 0.5f;
    unsure.id = "unsure";
    auto shifted = swung(1440, 60, 36);
    shifted.length = 240;
    shifted.id = "shifted";
    auto offStep = note(200, 36, 240, 100);
    offStep.id = "off";
    // In row 36, "keep-me" already matches a hit exactly, "louder" differs in velocity, "unsure"
    // in probability and "shifted" in swing. "off" at 200 is not on a hit step. The pitch-38 note
    // is in another row.
    const auto p = pattern(3840, { note(100, 38), same, louder, unsure, shifted, offStep });

    const auto filled = fillStepRowInBar(p, 0, 36, 240, 2, 100);
    const auto row = startsOf(filled, 36);
    // Every row-36 note in the bar gives way to the eight hits, including the off-step one; only
    // the exact match keeps its id and seed.
    EXPECT_EQ(row, (std::vector<std::int64_t> { 0, 480, 960, 1440, 1920, 2400, 2880, 3360 }));
    EXPECT_EQ(filled.notes[0].id, "keep-me");
    EXPECT_EQ(filled.notes[0].variationSeed, 7u);
    for (const auto& n : filled.notes)
        if (n.pitch == 36 && n.start != 0)
        {
            EXPECT_TRUE(n.id.empty()) << n.start;
            EXPECT_EQ(n.velocity, 100);
            EXPECT_EQ(n.swingOffset, 0);
            EXPECT_EQ(n.probability, 1.0f);
        }
    // Sorted by start, then pitch: the other row's note stays between the hits.
    EXPECT_EQ(filled.notes[1].pitch, 38);
}

TEST(PatternSteps, FillingRefusesLockedNotesAndBadArguments)
{
    const auto p = pattern(3840, { locked(note(100, 36)) });
    // The locked note is in row 36 of bar 0, which is the fill target.
    EXPECT_EQ(refusal([&] { (void)fillStepRowInBar(p, 0, 36, 240, 1, 100); }),
              "Unlock the notes in this sound row and bar before filling it.");
    // Spacing must be 1, 2 or 4.
    EXPECT_EQ(refusal([&] { (void)fillStepRowInBar(p, 0, 38, 240, 3, 100); }),
              "Fill every one, two or four steps.");
    EXPECT_EQ(refusal([&] { (void)fillStepRowInBar(p, 0, 38, 240, 1, 128); }),
              "Use a step velocity between 1 and 127.");
    EXPECT_EQ(refusal([&] { (void)fillStepRowInBar(p, 1, 38, 240, 1, 100); }),
              "Choose an existing pattern bar.");
    // The lock in row 36 does not block filling row 38: four hits plus that note make 5.
    EXPECT_EQ(fillStepRowInBar(p, 0, 38, 240, 4, 100).notes.size(), 5u);
}

TEST(PatternSteps, FillingRespectsTheEventLimit)
{
    auto p = pattern(3840, { note(0, 36) });
    p.controllers.resize(999'999 - 15);
    // 16 hits replace the one existing note: 1,000,000 events.
    EXPECT_EQ(fillStepRowInBar(p, 0, 36, 240, 1, 90).notes.size(), 16u);
    // One more controller makes the result 16 + 999,985 = 1,000,001 events.
    p.controllers.resize(999'999 - 14);
    EXPECT_EQ(refusal([&] { (void)fillStepRowInBar(p, 0, 36, 240, 1, 90); }),
              "Filling this row would exceed the one-million event limit.");
}

TEST(PatternSteps, SwingDelaysOddStepsAndKeepsEachNoteEnd)
{
    const auto p =
        pattern(3840, { note(0, 36), note(240, 36), note(250, 38), note(480, 36), note(720, 36, 480) });
    // Half swing on a 240 grid delays odd steps by 120. The note at 240 (step 1) moves to 360 and
    // shortens to 120, so it still ends at 480. The note at 720 (step 3, length 480) moves to 840
    // with length 360, ending at 1200. Even steps stay put.
    const auto half = applyPatternSwing(p, 240, 0.5);
    ASSERT_EQ(half.notes.size(), 5u);
    EXPECT_EQ(half.notes[0].start, 0);
    EXPECT_EQ(half.notes[1].start, 250); // off the grid: untouched, and sorted before the swung note
    EXPECT_EQ(half.notes[1].pitch, 38);
    EXPECT_EQ(half.notes[2].start, 360);
    EXPECT_EQ(half.notes[2].length, 120);
    EXPECT_EQ(half.notes[2].swingOffset, 120);
    EXPECT_EQ(half.notes[3].start, 480);
    EXPECT_EQ(half.notes[4].start, 840);
    EXPECT_EQ(half.notes[4].length, 360);

    // 0.75 × 240 = 180.
    const auto most = applyPatternSwing(p, 240, 0.75);
    EXPECT_EQ(most.notes[2].start, 420);
    EXPECT_EQ(most.notes[2].swingOffset, 180);

    // Swing is computed from the unswung start, so reapplying it at 0 removes the offsets and
    // restores the original notes exactly.
    const auto restored = applyPatternSwing(half, 240, 0.0);
    EXPECT_EQ(restored.notes, p.notes);
}

TEST(PatternSteps, SwingRoundsHalvesAwayFromZero)
{
    // 3 x 0.5 = 1.5 -> 2.
    const auto swungNotes = applyPatternSwing(pattern(3840, { note(3, 36, 10) }), 3, 0.5);
    EXPECT_EQ(swungNotes.notes[0].swingOffset, 2);
}

TEST(PatternSteps, SwingCountsStepsFromEveryBarStart)
{
    // 7/16 bars hold 7 sixteenths: the first step of bar 1 is even although it is the 8th step.
    const auto p =
        pattern(3360, { note(1440, 36), note(1680, 36), note(1920, 36) }, { MeterPoint { 0, 7, 16, {} } });
    // A 7/16 bar is 7 × 240 = 1680 ticks, so 3360 is two bars. 1440 is step 6 of bar 0 (even),
    // 1680 is step 0 of bar 1, and 1920 is step 1 (odd, delayed 120).
    const auto result = applyPatternSwing(p, 240, 0.5);
    EXPECT_EQ(result.notes[0].swingOffset, 0);
    EXPECT_EQ(result.notes[1].swingOffset, 0);
    EXPECT_EQ(result.notes[2].swingOffset, 120);
}

TEST(PatternSteps, SwingLeavesLockedNotesAndRefusesANoteItCannotFit)
{
    // Locked notes are skipped rather than refused.
    const auto withLock = applyPatternSwing(pattern(3840, { locked(note(240, 36)) }), 240, 0.5);
    EXPECT_EQ(withLock.notes[0].start, 240);

    const auto tiny = pattern(3840, { note(240, 36, 1) });
    // A 1-tick note cannot absorb a 180-tick delay and keep its end.
    EXPECT_EQ(refusal([&] { (void)applyPatternSwing(tiny, 240, 0.75); }),
              "This swing delay cannot fit a note. Lengthen that note or reduce swing.");
    auto ratcheted = note(240, 36, 130);
    ratcheted.ratchets = 16; // 130 - 120 = 10 ticks cannot hold 16 repeats
    EXPECT_EQ(refusal([&] { (void)applyPatternSwing(pattern(3840, { ratcheted }), 240, 0.5); }),
              "This swing delay cannot fit a note. Lengthen that note or reduce swing.");
    // 0.76 is above the 75 percent limit, and NaN fails the range check as well.
    EXPECT_EQ(refusal([&] { (void)applyPatternSwing(tiny, 240, 0.76); }),
              "Use a swing delay between zero and 75 percent.");
    EXPECT_EQ(refusal([&] { (void)applyPatternSwing(tiny, 240, std::numeric_limits<double>::quiet_NaN()); }),
              "Use a swing delay between zero and 75 percent.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
