/*
 * Tests clip edits on pattern placements: placing, moving or copying, trimming and splitting
 * clips, and replacing a pattern's content under its revision. Each edit is expected to re-render
 * the track's notes from the pattern placements. Each refusal must leave the song equal to a copy
 * taken before the attempt, which the tests check with refusalOf and operator==.
 */
#include "document/edits/ClipEdits.h"

#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::controllerEvent;
using test::makeClip;
using test::makePattern;
using test::patternNote;
using test::refusalOf;

// A 16-bar song: track "t1" places pattern "p" (3,840 ticks, notes at 0 and 1,920) with clip
// "a" at bar 0; track "t2" is empty.
Song clipSong()
{
    auto song = test::patternSong();
    song.tracks.push_back(test::midiTrack("t2"));
    auto pattern = makePattern("p", 3840);
    pattern.notes = { patternNote(0, 480, 60, "n1"), patternNote(1920, 480, 64, "n2") };
    pattern.meters = { MeterPoint {} };
    song.patterns.push_back(pattern);
    song.tracks[0].midiClips = { makeClip("a", "p", 0, 3840) };
    // Renders the clip's pattern onto t1, so tracks[0].notes starts with the two notes the tests
    // count.
    expandPatternPlacements(song);
    return song;
}

TEST(ClipEdits, PlacingAPatternInsideTheArrangement)
{
    auto song = clipSong();
    // Starts at 15 × 3840 = 57600, and length -1 takes the pattern's 3840 ticks, so the clip ends
    // exactly at the 16-bar end of 61440.
    const auto placed = placePattern(song, 1, "p", 15 * 3840, -1, true);
    ASSERT_EQ(song.tracks[1].midiClips.size(), 1u);
    const auto& clip = song.tracks[1].midiClips[0];
    EXPECT_EQ(placed, (ClipRef { "t2", clip.id }));
    EXPECT_EQ(clip.id.rfind("clip-", 0), 0u) << clip.id;
    EXPECT_EQ(clip.length, 3840) << "length -1 takes the pattern's";
    EXPECT_TRUE(clip.loop);
    EXPECT_EQ(song.tracks[1].notes.size(), 2u) << "the performance is rendered";

    const auto before = song;
    const std::string outside = "Place the pattern inside the arrangement.";
    // One tick later the clip would end at 61441, past the arrangement. A start of -1 or a length
    // of 0 is refused with the same text.
    EXPECT_EQ(refusalOf([&] { (void)placePattern(song, 1, "p", 15 * 3840 + 1, -1, false); }), outside);
    EXPECT_EQ(refusalOf([&] { (void)placePattern(song, 1, "p", -1, 10, false); }), outside);
    EXPECT_EQ(refusalOf([&] { (void)placePattern(song, 1, "p", 0, 0, false); }), outside);
    EXPECT_EQ(refusalOf([&] { (void)placePattern(song, 1, "gone", 0, 10, false); }),
              "The MIDI pattern no longer exists.");
    // Index 2 is past the song's two tracks.
    EXPECT_EQ(refusalOf([&] { (void)placePattern(song, 2, "p", 0, 10, false); }),
              "Select an existing MIDI track.");
    song.tracks[1].locked = true;
    EXPECT_EQ(refusalOf([&] { (void)placePattern(song, 1, "p", 0, 10, false); }),
              "Unlock this MIDI track before editing its pattern.");
    song.tracks[1].locked = false;
    EXPECT_EQ(song, before);
}

TEST(ClipEdits, PlacingOnATrackWithDirectNotesConvertsItFirst)
{
    auto song = clipSong();
    song.tracks[1].notes = { patternNote(8000, 100, 50) };
    (void)placePattern(song, 1, "p", 0, -1, false);
    const auto& track = song.tracks[1];
    ASSERT_EQ(track.midiClips.size(), 2u) << "the converted region and the new placement";
    ASSERT_EQ(track.notes.size(), 3u);
    // The track ends up with two pattern notes plus the converted one. Index 2 holds the converted
    // note, whose regionId points at the first clip, the region made from the direct notes.
    EXPECT_EQ(track.notes[2].start, 8000) << "the converted note keeps its place";
    EXPECT_EQ(track.notes[2].regionId, track.midiClips[0].id);
}

TEST(ClipEdits, MovingAClipToWhereItIsChangesNothing)
{
    auto song = clipSong();
    const auto before = song;
    // A target track of -1 keeps the clip's track, and passing its own index 0 does the same. With
    // the tick unchanged, neither call touches the song.
    EXPECT_EQ(moveOrCopyMidiClip(song, { "t1", "a" }, 0, false, -1), (ClipRef { "t1", "a" }));
    EXPECT_EQ(moveOrCopyMidiClip(song, { "t1", "a" }, 0, false, 0), (ClipRef { "t1", "a" }));
    EXPECT_EQ(song, before);

    const auto copied = moveOrCopyMidiClip(song, { "t1", "a" }, 0, true, -1);
    EXPECT_NE(copied.clipId, "a");
    EXPECT_EQ(song.tracks[0].midiClips.size(), 2u);
    // The copy gets a fresh id and renders the pattern again, so two notes become four.
    EXPECT_EQ(song.tracks[0].notes.size(), 4u);
}

TEST(ClipEdits, MovingAndCopyingClips)
{
    auto song = clipSong();
    song.tracks[0].midiClips.push_back(makeClip("b", "p", 7680, 3840));
    expandPatternPlacements(song);

    EXPECT_EQ(moveOrCopyMidiClip(song, { "t1", "a" }, 3840, false, -1), (ClipRef { "t1", "a" }));
    ASSERT_EQ(song.tracks[0].midiClips.size(), 2u);
    // A move removes the clip and appends it again, so "a" now follows "b".
    EXPECT_EQ(song.tracks[0].midiClips[1].id, "a") << "a moved clip is appended again";
    EXPECT_EQ(song.tracks[0].midiClips[1].start, 3840);
    // The earliest rendered note now comes from "a" at 3840.
    EXPECT_EQ(song.tracks[0].notes.front().start, 3840);

    (void)moveOrCopyMidiClip(song, { "t1", "b" }, 0, false, 1);
    (void)moveOrCopyMidiClip(song, { "t1", "a" }, 0, false, 1);
    // Both clips moved to t2 (index 1), leaving t1 with no clips, notes or phrases.
    EXPECT_TRUE(song.tracks[0].midiClips.empty());
    EXPECT_TRUE(song.tracks[0].notes.empty()) << "the emptied source keeps no performance";
    EXPECT_TRUE(song.tracks[0].phrases.empty());
    EXPECT_EQ(song.tracks[1].midiClips.size(), 2u);

    const auto before = song;
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)moveOrCopyMidiClip(song, { "t2", "a" }, 15 * 3840 + 1, false, -1);
                  }),
              "Place the pattern inside the arrangement.");
    song.tracks[1].notes[0].locked = true;
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)moveOrCopyMidiClip(song, { "t2", "b" }, 3840, true, -1);
                  }),
              "Unlock this clip's notes before editing the clip.")
        << "a copy checks the source's notes too";
    song.tracks[1].notes[0].locked = false;
    // Moving "b" onto t1 is refused because the destination track is locked.
    song.tracks[0].locked = true;
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)moveOrCopyMidiClip(song, { "t2", "b" }, 0, false, 0);
                  }),
              "Unlock this MIDI track before editing its pattern.");
    song.tracks[0].locked = false;
    EXPECT_EQ(song, before);
}

TEST(ClipEdits, TrimmingMovesTheSourceWindow)
{
    auto song = clipSong();
    // The new window runs from 960 to 3840, so the length becomes 2880 and the source offset 960.
    // The note at 0 falls outside, and the note at 1920 stays at 1920.
    trimMidiClip(song, { "t1", "a" }, 960, 3840);
    const auto& clip = song.tracks[0].midiClips[0];
    EXPECT_EQ(clip.start, 960);
    EXPECT_EQ(clip.length, 2880);
    EXPECT_EQ(clip.sourceOffset, 960);
    ASSERT_EQ(song.tracks[0].notes.size(), 1u);
    EXPECT_EQ(song.tracks[0].notes[0].start, 1920) << "material keeps its arrangement position";

    const auto before = song;
    // Trimming to the window the clip already has changes nothing.
    trimMidiClip(song, { "t1", "a" }, 960, 3840);
    EXPECT_EQ(song, before);
    // Refused: a start of -1, an empty window from 100 to 100, and an end of 61441, one tick past
    // 16 bars.
    for (const auto& [from, to] :
         { std::pair { -1, 100 }, std::pair { 100, 100 }, std::pair { 0, 16 * 3840 + 1 } })
        EXPECT_EQ(refusalOf(
                      [&] {
                          trimMidiClip(song, { "t1", "a" }, from, to);
                      }),
                  "Trim inside the arrangement.");
    EXPECT_EQ(song, before);
}

TEST(ClipEdits, SplittingInsideAClip)
{
    auto song = clipSong();
    song.tracks[0].midiClips[0].loop = true;
    // A looped clip 7680 ticks long plays the pattern twice, which renders four notes.
    song.tracks[0].midiClips[0].length = 7680;
    expandPatternPlacements(song);
    const auto before = song;

    // Ticks 0 and 7680 are the clip's edges, while -5 and 9000 lie outside it.
    for (const auto tick : { 0, 7680, -5, 9000 })
        EXPECT_EQ(refusalOf(
                      [&] {
                          (void)splitMidiClip(song, { "t1", "a" }, tick);
                      }),
                  "Split inside the MIDI clip, away from its edges.")
            << tick;
    EXPECT_EQ(song, before);

    // Splitting at 1000 leaves "a" covering 0 to 1000. The new clip covers 1000 to 7680 (6680
    // ticks) and reads its source from offset 1000. Both keep looping, and every rendered note
    // keeps its start.
    const auto right = splitMidiClip(song, { "t1", "a" }, 1000);
    ASSERT_EQ(song.tracks[0].midiClips.size(), 2u);
    const auto& left = song.tracks[0].midiClips[0];
    const auto& rest = song.tracks[0].midiClips[1];
    EXPECT_EQ(right, (ClipRef { "t1", rest.id }));
    EXPECT_EQ(left.id, "a");
    EXPECT_EQ(left.length, 1000);
    EXPECT_EQ(rest.start, 1000);
    EXPECT_EQ(rest.length, 6680);
    EXPECT_EQ(rest.sourceOffset, 1000);
    EXPECT_TRUE(left.loop);
    EXPECT_TRUE(rest.loop);
    ASSERT_EQ(song.tracks[0].notes.size(), before.tracks[0].notes.size());
    for (std::size_t index = 0; index < song.tracks[0].notes.size(); ++index)
        EXPECT_EQ(song.tracks[0].notes[index].start, before.tracks[0].notes[index].start);
}

TEST(ClipEdits, ReplacingPatternContentUnderItsRevision)
{
    auto song = clipSong();
    auto pattern = *song.findPattern("p");

    // The arguments are the pattern id, the expected revision 0, the new notes and controllers,
    // and a length of -1, which keeps the length. Content equal to the current content leaves the
    // revision at 0.
    replacePatternContent(song, "p", 0, pattern.notes, pattern.controllers, -1);
    EXPECT_EQ(song.findPattern("p")->revision, 0u) << "nothing changed, nothing applied";

    auto notes = pattern.notes;
    notes[1].start = 2000;
    // A real change raises the revision to 1, gives the new controller an id starting with "cc-",
    // and re-renders the placements.
    replacePatternContent(song, "p", 0, notes, { controllerEvent(5, 7, 100) }, -1);
    const auto* changed = song.findPattern("p");
    EXPECT_EQ(changed->revision, 1u);
    EXPECT_EQ(changed->notes[1].start, 2000);
    EXPECT_EQ(changed->controllers[0].id.rfind("cc-", 0), 0u);
    EXPECT_EQ(song.tracks[0].notes[1].start, 2000) << "placements play the new content";

    const auto before = song;
    // Revision 0 is stale now that the pattern is at 1.
    EXPECT_EQ(refusalOf([&] { replacePatternContent(song, "p", 0, notes, {}, -1); }),
              "The MIDI pattern changed while this edit was being prepared. Try again.");
    song.findPattern("p")->notes[0].locked = true;
    auto moved = song.findPattern("p")->notes;
    moved[0].start += 1;
    EXPECT_EQ(refusalOf([&] { replacePatternContent(song, "p", 1, moved, {}, -1); }),
              "This edit would change a locked source note.");
    song.tracks[0].midiClips[0].locked = true;
    // With both the clip and a note locked, the clip's lock is the one reported.
    EXPECT_EQ(refusalOf([&] { replacePatternContent(song, "p", 1, moved, {}, -1); }),
              "Unlock this MIDI clip before editing.");
    song.tracks[0].midiClips[0].locked = false;
    song.findPattern("p")->notes[0].locked = false;
    // At the largest revision no increment is possible, so even a change is refused.
    song.findPattern("p")->revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(
        refusalOf(
            [&] { replacePatternContent(song, "p", std::numeric_limits<std::uint64_t>::max(), {}, {}, -1); }),
        "Pattern revision limit reached.");
    song.findPattern("p")->revision = 1;
    EXPECT_EQ(song, before);
}

TEST(ClipEdits, ShorteningAPatternDropsMetersAtOrAfterItsEnd)
{
    auto song = clipSong();
    auto& pattern = *song.findPattern("p");
    pattern.length = 7680;
    pattern.meters = { MeterPoint {}, MeterPoint { 3839, 3, 4, {} }, MeterPoint { 3840, 5, 4, {} } };
    song.tracks[0].midiClips[0].length = 7680;
    expandPatternPlacements(song);

    // Shortening to 3840 keeps the meter at 3839 and drops the one that starts exactly at the new
    // end.
    replacePatternContent(song, "p", 0, pattern.notes, {}, 3840);
    const auto* shortened = song.findPattern("p");
    EXPECT_EQ(shortened->length, 3840);
    EXPECT_EQ(shortened->meters, (std::vector<MeterPoint> { MeterPoint {}, MeterPoint { 3839, 3, 4, {} } }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
