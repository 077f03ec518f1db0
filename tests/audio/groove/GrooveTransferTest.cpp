/*
 * Tests moving groove between notes, audio beat markers and templates. Extraction snaps each note
 * or marker to the nearest grid step after the downbeat and records its offset and velocity.
 * Applying a template moves unlocked notes, or unpinned markers, toward step plus offset by the
 * timing strength. Reversed clips are mirrored about the window end, and invalid inputs are
 * refused with fixed messages.
 */
#include "audio/groove/GrooveTransfer.h"

#include "audio/AudioTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A note with only start, velocity and length set; every other field keeps its default.
Note noteAt(std::int64_t start, std::int32_t velocity = 100, std::int64_t length = 120)
{
    Note note;
    note.start = start;
    note.velocity = velocity;
    note.length = length;
    return note;
}

// A tempo-following block over a 7,680-tick window with markers every 960 ticks.
AudioClipTempoFollow markedBlock(std::vector<std::int64_t> interior, std::int64_t s = 0,
                                 std::int64_t length = 7680)
{
    AudioClipTempoFollow block;
    // 192,000 frames over 7,680 ticks is 25 frames per tick, so interior markers sit on the
    // straight line between start and end.
    block.originalSource = tests::floatAsset("original", 192000);
    block.sourceFrameCount = 192000;
    block.sourceLengthTicks = 7680;
    block.offsetTicks = s;
    block.lengthTicks = length;
    block.warpMarkers.push_back({ "warp-start", 0, 0, false });
    for (std::size_t i = 0; i < interior.size(); ++i)
        block.warpMarkers.push_back(
            { "m" + std::to_string(i), static_cast<std::uint64_t>(interior[i]) * 25, interior[i], false });
    block.warpMarkers.push_back({ "warp-end", 192000, 7680, false });
    return block;
}

TEST(GrooveTransferTest, ExtractsOffsetsPerGridStep)
{
    // On a 240-tick grid, 250 snaps to 240 (+10), 490 to 480 (+10), and 3,850 to the next cycle's
    // downbeat 3,840 (+10), which is step 0.
    const GrooveTemplate groove = extractMidiGroove({ noteAt(250, 80), noteAt(490, 100), noteAt(3850, 120) },
                                                    0, 3840, 240, "MIDI groove");
    EXPECT_EQ(groove.name, "MIDI groove");
    ASSERT_EQ(groove.steps.size(), 16U);
    for (const std::size_t i : { 0U, 1U, 2U })
    {
        EXPECT_TRUE(groove.steps[i].useTiming) << i;
        EXPECT_TRUE(groove.steps[i].useAccent) << i;
        EXPECT_EQ(groove.steps[i].timingOffset, 10.0) << i;
    }
    // Step 0 takes the velocity of the note at 3,850 and step 1 that of the note at 250.
    EXPECT_EQ(groove.steps[0].velocity, 120.0);
    EXPECT_EQ(groove.steps[1].velocity, 80.0);
    // Steps with no note keep timing off and the default velocity of 90.
    for (std::size_t i = 3; i < 16; ++i)
    {
        EXPECT_FALSE(groove.steps[i].useTiming) << i;
        EXPECT_EQ(groove.steps[i].velocity, 90.0);
    }
    // Exactly half a step after a grid point counts for the later point; before the downbeat,
    // for the earlier one.
    EXPECT_EQ(extractMidiGroove({ noteAt(360) }, 0, 3840, 240, "half").steps[2].timingOffset, -120.0)
        << "360 lies half a step after 240: it counts for 480";
    EXPECT_EQ(extractMidiGroove({ noteAt(880) }, 1000, 3840, 240, "half").steps[15].timingOffset, 120.0)
        << "880 lies half a step before the downbeat 1000: it counts for 760";

    // Refused: no notes, a note with velocity 0, and a negative downbeat.
    EXPECT_EQ(tests::refusal([] { (void)extractMidiGroove({}, 0, 3840, 240, "g"); }),
              "Select notes or confirm audio beat markers before extracting a groove.");
    EXPECT_EQ(tests::refusal([] { (void)extractMidiGroove({ noteAt(0, 0) }, 0, 3840, 240, "g"); }),
              "The source contains an invalid note.");
    EXPECT_EQ(tests::refusal([] { (void)extractMidiGroove({ noteAt(0) }, -1, 3840, 240, "g"); }),
              "Choose a valid groove downbeat.");
}

TEST(GrooveTransferTest, AppliesTimingAndAccentToNotes)
{
    GrooveTemplate groove = makeStraightGroove(3840, 240);
    // Step 1 gets a +20 offset and an accent velocity of 89.5, applied at half timing strength and
    // full accent strength.
    groove.steps[1].timingOffset = 20.0;
    groove.steps[1].useAccent = true;
    groove.steps[1].velocity = 89.5;
    GrooveApplyOptions options;
    options.timingStrength = 0.5;
    options.accentStrength = 1.0;

    Note swung = noteAt(250, 100);
    swung.swingOffset = 10;
    // Locked, and invalid with velocity 0 and a negative start, yet still expected back unchanged.
    Note locked = noteAt(-50, 0);
    locked.locked = true;
    Note still = noteAt(260);
    still.swingOffset = 20;
    // Source length 3,900. The last note snaps to 3,840, halfway would be 3,815, and it is clamped
    // to 3,900 - 100 = 3,800.
    const auto notes =
        applyMidiGroove({ swung, locked, still, noteAt(3790, 100, 100) }, 3900, groove, options);
    EXPECT_EQ(notes[0].start, 255) << "halfway from 250 to 260";
    EXPECT_EQ(notes[0].swingOffset, 0);
    EXPECT_EQ(notes[0].velocity, 90) << "89.5 rounds away from zero";
    EXPECT_EQ(notes[1], locked) << "locked notes are left alone, valid or not";
    EXPECT_EQ(notes[2].start, 260);
    EXPECT_EQ(notes[2].swingOffset, 20) << "a start that does not move keeps its swing";
    EXPECT_EQ(notes[3].start, 3800) << "clamped to the source length minus the note's length";

    GrooveApplyOptions none;
    none.timingStrength = 0.0;
    EXPECT_EQ(applyMidiGroove({ noteAt(250) }, 3840, groove, none)[0], noteAt(250));
    // A note from 3,800 lasting 100 ends at 3,900, past the 3,840-tick source, so it is refused
    // even at zero strength.
    EXPECT_EQ(tests::refusal([&] { (void)applyMidiGroove({ noteAt(3800, 90, 100) }, 3840, groove, none); }),
              "The target contains an invalid note.");
    GrooveApplyOptions strong;
    // 1.5 is 150 percent, above the allowed range.
    strong.timingStrength = 1.5;
    EXPECT_EQ(tests::refusal([&] { (void)applyMidiGroove({}, 3840, groove, strong); }),
              "Groove strengths must be from 0 to 100 percent.");
    GrooveApplyOptions late;
    // A downbeat past the 3,840-tick source is refused.
    late.downbeat = 3841;
    EXPECT_EQ(tests::refusal([&] { (void)applyMidiGroove({}, 3840, groove, late); }),
              "Choose a valid source length and groove downbeat.");
}

TEST(GrooveTransferTest, ExtractsAndAppliesBeatMarkers)
{
    // On a 960 grid, 970 gives +10, 1,930 gives +10 and 2,900 gives +20 against 2,880.
    const AudioClipTempoFollow block = markedBlock({ 970, 1930, 2900 });
    const GrooveTemplate extracted = extractAudioGroove(block, 3840, 960, "Audio groove", false);
    EXPECT_EQ(extracted.steps[1].timingOffset, 10.0);
    EXPECT_EQ(extracted.steps[2].timingOffset, 10.0);
    EXPECT_EQ(extracted.steps[3].timingOffset, 20.0);
    EXPECT_EQ(extracted.steps[0].timingOffset, 0.0) << "the start marker sits on the grid";
    EXPECT_FALSE(extracted.steps[1].useAccent);

    GrooveTemplate straight = makeStraightGroove(3840, 960);
    // Full strength toward a straight groove snaps each interior tick to its grid point and keeps
    // start, end and every source frame.
    const auto moved = applyAudioGroove(block, straight, 1.0, false);
    ASSERT_EQ(moved.size(), 5U);
    EXPECT_EQ(moved[1].tick, 960);
    EXPECT_EQ(moved[2].tick, 1920);
    EXPECT_EQ(moved[3].tick, 2880);
    EXPECT_EQ(moved[1].sourceFrame, block.warpMarkers[1].sourceFrame) << "only musical time moves";
    EXPECT_EQ(moved.front(), block.warpMarkers.front());
    EXPECT_EQ(moved.back(), block.warpMarkers.back());

    AudioClipTempoFollow pinned = block;
    pinned.warpMarkers[2].pinned = true;
    // A pinned marker keeps its tick, and zero strength leaves every marker as it was.
    EXPECT_EQ(applyAudioGroove(pinned, straight, 1.0, false)[2].tick, 1930);
    EXPECT_EQ(applyAudioGroove(block, straight, 0.0, false), block.warpMarkers);

    // Two markers pulled onto one grid point.
    const AudioClipTempoFollow crowded = markedBlock({ 1000, 1100 });
    EXPECT_EQ(tests::refusal([&] { (void)applyAudioGroove(crowded, straight, 1.0, false); }),
              "Groove markers would cross or coincide. Use a finer grid or reduce timing strength.");
    EXPECT_EQ(tests::refusal([&] { (void)applyAudioGroove(markedBlock({}), straight, 1.0, false); }),
              "Confirm interior beat markers in Audio Timing before applying a groove.");
    EXPECT_EQ(tests::refusal([&] { (void)extractAudioGroove(markedBlock({}), 3840, 960, "g", false); }),
              "Confirm interior beat markers in Audio Timing before extracting a groove.");
}

TEST(GrooveTransferTest, MirrorsAReversedClip)
{
    // Window s = 0 .. e = 7680: a reversed clip reads position e - t, downbeat e - warpDownbeat.
    const AudioClipTempoFollow block = markedBlock({ 970, 6700 });
    const GrooveTemplate extracted = extractAudioGroove(block, 3840, 960, "Audio groove", true);
    // 7680 - 6700 = 980 -> step 1, +20; 7680 - 970 = 6710 -> step 3 (6720), -10; the end marker
    // counts as position 0 and the start marker (t = s) is ignored.
    EXPECT_EQ(extracted.steps[1].timingOffset, 20.0);
    EXPECT_EQ(extracted.steps[3].timingOffset, -10.0);
    // The end marker mirrors to position 0 and sets step 0's timing with offset 0.
    EXPECT_TRUE(extracted.steps[0].useTiming);
    EXPECT_EQ(extracted.steps[0].timingOffset, 0.0);

    const auto moved = applyAudioGroove(block, makeStraightGroove(3840, 960), 1.0, true);
    // Marker 970 mirrors to 6,710, snaps to 6,720 and maps back to 7,680 - 6,720 = 960; marker
    // 6,700 mirrors to 980, snaps to 960 and maps back to 6,720.
    EXPECT_EQ(moved[1].tick, 7680 - 6720);
    EXPECT_EQ(moved[2].tick, 7680 - 960);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
