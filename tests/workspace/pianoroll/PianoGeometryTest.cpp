// Where the piano roll and its velocity lane place notes and caps, what lies under a point, the
// snapping of ticks and the selection summary's texts, without a window.

#include "workspace/pianoroll/PianoGeometry.h"
#include "workspace/pianoroll/NoteRules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Sets velocity as well as start, length, pitch and the lock, since the summary and velocity lane
// tests read it.
Note geometryNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity = 100,
                  bool locked = false)
{
    Note note;
    note.start = start;
    note.length = length;
    note.pitch = pitch;
    note.velocity = velocity;
    note.locked = locked;
    return note;
}

TEST(PianoGeometryTest, NotesSitByStartPitchAndLengthAndTheLaterOfTwoOverlappingWins)
{
    // At 0.05 pixels per tick, start 960 is x 48 and 480 ticks are 24 pixels, drawn 23 wide. Pitch
    // 60's row starts at y 8 × 67 = 536 and is drawn 7 pixels high.
    EXPECT_EQ(noteRectangle(geometryNote(960, 480, 60), 0.05f, 8),
              juce::Rectangle<float>(48.0f, 536.0f, 23.0f, 7.0f));
    // A note one tick long is still 5 pixels wide.
    EXPECT_FLOAT_EQ(noteRectangle(geometryNote(0, 1, 60), 0.05f, 8).getWidth(), 5.0f);

    const std::vector<Note> notes { geometryNote(0, 960, 60), geometryNote(480, 960, 60),
                                    geometryNote(0, 960, 62) };
    // x 30 is tick 600, which lies inside both pitch-60 notes.
    EXPECT_EQ(noteIndexAtPoint(notes, { 30.0f, 539.0f }, 0.05f, 8), 1) << "the overlap picks the later note";
    EXPECT_EQ(noteIndexAtPoint(notes, { 10.0f, 539.0f }, 0.05f, 8), 0);
    // y 300 is row 37, pitch 90, where there is no note.
    EXPECT_EQ(noteIndexAtPoint(notes, { 10.0f, 300.0f }, 0.05f, 8), -1);
}

TEST(PianoGeometryTest, TheRightEdgeZoneIsAThirdOfTheNoteBetweenTwoAndSevenPixelsAndOnePixelPast)
{
    struct Case
    {
        float x, left, right;
        bool near;
    };
    // Tracing the cases: on a 10-pixel note a third is 3.33, so the zone starts at 6.67. On 60
    // pixels it is capped at 7, so it starts at 53. On a 3-pixel note it is raised to 2, so it
    // starts at 1. Past the right side the zone reaches 1 pixel, to 61.
    for (const Case& c : std::vector<Case> { { 6.67f, 0.0f, 10.0f, true },
                                             { 6.6f, 0.0f, 10.0f, false }, // 3.33 pixels wide on 10
                                             { 53.0f, 0.0f, 60.0f, true },
                                             { 52.9f, 0.0f, 60.0f, false }, // at most 7 on 60
                                             { 61.0f, 0.0f, 60.0f, true },
                                             { 61.1f, 0.0f, 60.0f, false },
                                             { 0.9f, 0.0f, 3.0f, false }, // at least 2 on a tiny note
                                             { 1.0f, 0.0f, 3.0f, true } })
        EXPECT_EQ(isNearRightEdge(c.x, c.left, c.right), c.near) << c.x << " on " << c.left << "-" << c.right;
}

TEST(PianoGeometryTest, AHitNamesTheEdgeTheBodyOrALockedNote)
{
    // At 0.05 pixels per tick: a 10-pixel note (200 ticks + 1 pixel) and a locked one on pitch 64.
    const std::vector<Note> notes { geometryNote(0, 220, 60), geometryNote(0, 220, 64, 100, true) };
    // This is 3 pixels into pitch 60's row, which starts at 536.
    const float row60 = 8.0f * (127 - 60) + 3.0f;
    EXPECT_EQ(hitTestNoteAt(notes, { 2.0f, row60 }, 0.05f, 8, false), NoteHit::body);
    // On the 10-pixel note the edge zone starts at 6.67, so x 8 falls in it.
    EXPECT_EQ(hitTestNoteAt(notes, { 8.0f, row60 }, 0.05f, 8, false), NoteHit::rightEdge);
    EXPECT_EQ(hitTestNoteAt(notes, { 10.5f, row60 }, 0.05f, 8, false), NoteHit::rightEdge)
        << "one pixel past";
    EXPECT_EQ(hitTestNoteAt(notes, { 12.0f, row60 }, 0.05f, 8, false), NoteHit::none);
    // When the last argument is true, every note reports as locked, even one whose own flag is
    // off.
    EXPECT_EQ(hitTestNoteAt(notes, { 2.0f, row60 }, 0.05f, 8, true), NoteHit::locked) << "a locked track";
    EXPECT_EQ(hitTestNoteAt(notes, { 2.0f, 8.0f * (127 - 64) + 3.0f }, 0.05f, 8, false), NoteHit::locked);
}

TEST(PianoGeometryTest, TicksSnapToTheNearestOrTheCellsGridLineAndPitchesFollowTheRows)
{
    // 59 pixels at 0.5 pixels per tick is 118 ticks, under half of 240, so it snaps to 0. A
    // negative x is clamped to 0.
    EXPECT_EQ(nearestGridTick(59.0f, 0.5f, 240), 0);   // 118 ticks
    EXPECT_EQ(nearestGridTick(60.0f, 0.5f, 240), 240); // 120: halves go up
    EXPECT_EQ(nearestGridTick(-500.0f, 0.5f, 240), 0);
    // cellGridTick takes the grid line that starts the cell the point is in. 239 pixels is 478
    // ticks, in the cell from 240, and 119.9 pixels is 239.8 ticks, still in the cell from 0.
    EXPECT_EQ(cellGridTick(239.0f, 0.5f, 240), 240);
    EXPECT_EQ(cellGridTick(119.9f, 0.5f, 240), 0);
    EXPECT_EQ(pitchAtY(0.0f, 8), 127);
    // 543.9 is the last pixel of pitch 60's row, which runs from 536 to 543.9. y values above or
    // below the keys are clamped to 127 and 0.
    EXPECT_EQ(pitchAtY(8.0f * 67 + 7.9f, 8), 60);
    EXPECT_EQ(pitchAtY(-3.0f, 8), 127);
    EXPECT_EQ(pitchAtY(5'000.0f, 8), 0);
}

TEST(PianoGeometryTest, TheSummaryNamesOneNoteOrTheRangesOfSeveral)
{
    const auto all = [](const Note&, std::size_t) { return true; };
    const std::vector<Note> one { geometryNote(0, 240, 60, 100, true) };
    // A single note is named with its velocity. "Protected" marks it as locked, which is why
    // anyUnlocked is false.
    EXPECT_EQ(pianoSelectionSummary(one, all).text, "C4 | Velocity 100 | Protected");
    EXPECT_FALSE(pianoSelectionSummary(one, all).anyUnlocked);

    const std::vector<Note> three { geometryNote(0, 240, 64, 80), geometryNote(0, 240, 60, 110, true),
                                    geometryNote(0, 240, 62, 95), geometryNote(0, 240, 70, 1) };
    const auto firstThree = [](const Note&, std::size_t index) { return index < 3; };
    const SelectionSummary summary = pianoSelectionSummary(three, firstThree);
    // Only the first three notes count. Their pitches are 60 to 64 and their velocities 80 to 110,
    // and one of them is locked. The fourth note, with velocity 1, is left out.
    EXPECT_EQ(summary.text, "3 notes | C4 - E4 | Velocity 80 - 110 | 1 protected");
    EXPECT_TRUE(summary.anyUnlocked);

    EXPECT_EQ(pianoSelectionSummary(three, [](const Note&, std::size_t) { return false; }).text,
              "Select notes to edit");
    EXPECT_EQ(summaryNoteName(61), "C#4");
    // Note names put MIDI 60 in octave 4, so MIDI 0 is C-1.
    EXPECT_EQ(summaryNoteName(0), "C-1");
}

TEST(PianoGeometryTest, VelocityCapsRiseWithTheVelocityInALaneOf110Pixels)
{
    // The cap centre is 107 − 100 × velocity / 127: 127 gives 7 and 1 gives about 106.21.
    EXPECT_FLOAT_EQ(velocityCapCentre(geometryNote(0, 240, 60, 127), 0.05f, 0.0f, 110).y, 7.0f);
    EXPECT_NEAR(velocityCapCentre(geometryNote(0, 240, 60, 1), 0.05f, 0.0f, 110).y, 106.21f, 0.01f);
    // The third argument is subtracted from the note's x: 960 × 0.5 − 100 = 380.
    EXPECT_FLOAT_EQ(velocityCapCentre(geometryNote(960, 240, 60), 0.5f, 100.0f, 110).x, 380.0f);
}

TEST(PianoGeometryTest, ACapIsFoundByTheNearestCentreElseByItsStemAndNeverWhenLocked)
{
    // Three notes at one start, velocities 100 and 90 (caps 7.9 pixels apart) and a locked one
    // at 60, and a fourth later; at 0.05 pixels per tick a start of 2,000 is x 100.
    const std::vector<Note> notes { geometryNote(2'000, 240, 60, 100), geometryNote(2'000, 240, 62, 90),
                                    geometryNote(2'000, 240, 64, 60, true),
                                    geometryNote(4'000, 240, 60, 40) };
    const auto capY = [](int velocity)
    { return 110.0f - 3.0f - 100.0f * static_cast<float>(velocity) / 127.0f; };
    // The velocity-100 cap is at about y 28.3 and the velocity-90 cap at about 36.1, so one pixel
    // below the first is nearest to it.
    EXPECT_EQ(velocityCapIndexAt(notes, { 100.0f, capY(100) + 1.0f }, 0.05f, 0.0f, 110), 0);
    EXPECT_EQ(velocityCapIndexAt(notes, { 100.0f, capY(90) - 1.0f }, 0.05f, 0.0f, 110), 1)
        << "nearest centre";
    // At about y 59.8, where the locked cap sits, the pointer is below both unlocked caps and on
    // both of their stems.
    EXPECT_EQ(velocityCapIndexAt(notes, { 100.0f, capY(60) }, 0.05f, 0.0f, 110), 0)
        << "the locked cap is never hit; of the two stems under the pointer the earlier note wins";
    // The note at 4000 sits at x 200 with its cap near y 75.5. x 205 still counts as its stem, and
    // y 100 is below the cap.
    EXPECT_EQ(velocityCapIndexAt(notes, { 205.0f, 100.0f }, 0.05f, 0.0f, 110), 3) << "a stem below its cap";
    EXPECT_EQ(velocityCapIndexAt(notes, { 205.0f, 20.0f }, 0.05f, 0.0f, 110), -1) << "above the cap";
    EXPECT_EQ(velocityCapIndexAt(notes, { 300.0f, 100.0f }, 0.05f, 0.0f, 110), -1);
}

TEST(PianoGeometryTest, ALaneDragMovesEveryIndexedVelocityByOneAmountInsideTheRange)
{
    const std::vector<Note> notes { geometryNote(0, 240, 60, 80), geometryNote(0, 240, 62, 100),
                                    geometryNote(0, 240, 64, 127, true) };
    const std::vector<std::size_t> both { 0, 1 };
    // A 50-pixel drag over the 100-pixel range is 50 × 127 / 100 = 63.5. With only the quieter
    // note, 80 allows +47, and 10 pixels gives 12.7, which rounds to 13.
    EXPECT_EQ(velocityLaneDelta(notes, both, 50.0f, 110), 27)
        << "63.5 rounds to 64, then the louder stops at 127";
    EXPECT_EQ(velocityLaneDelta(notes, std::vector<std::size_t> { 0 }, 50.0f, 110), 47);
    EXPECT_EQ(velocityLaneDelta(notes, std::vector<std::size_t> { 0 }, 10.0f, 110), 13);
    // −500 pixels would be −635, but the note at 80 can only drop 79.
    EXPECT_EQ(velocityLaneDelta(notes, both, -500.0f, 110), -79) << "the quieter stops at 1";
    EXPECT_EQ(velocityLaneDelta(notes, std::vector<std::size_t> { 2 }, 50.0f, 110), 64)
        << "locked notes bind nothing";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
