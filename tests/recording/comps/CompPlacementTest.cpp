/*
 * Tests how comp material is placed as pattern clips and how a tick range is cleared on a MIDI
 * track. placeCompPattern builds a new pattern and clip at a song position and names its ids so
 * they avoid a set of used identities. clearCompRange removes a range from a track: it splits a
 * spanning pattern clip into left and right remnants, and it turns direct track notes into comp
 * patterns first. After each edit the tests run expandPatternPlacements again to show that the
 * rendered notes outside the range are unchanged.
 */
#include "recording/comps/CompPlacement.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "recording/support/SongIdentities.h"

#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// These fixtures use 3840 ticks per bar, so the clip covers 3840–11520, the cleared range is
// 5040–6940 inside it, and clipEnd is where the clip "after" begins.
constexpr std::int64_t clipStart = 3840;
constexpr std::int64_t rangeFrom = clipStart + 1200;
constexpr std::int64_t rangeTo = clipStart + 3100;
constexpr std::int64_t clipEnd = clipStart + 7680;

// Seeds the set of ids that the placement functions must avoid when they name new comp clips,
// patterns, notes and controllers.
std::set<std::string> usedIds(const Song& song)
{
    return collectSongIdentities(song);
}

// Track "t1" plays the two-bar pattern "p" from the clip "span" (bars 2-3, named "Verse") and
// pattern "q" from the clip "after" (bar 4); its performance is rendered.
Song spanSong()
{
    Song song = test::patternSong();
    // In pattern ticks the range is 1200–3100: n1 lies before it, n2 crosses its start, n3 crosses
    // its end and n4 lies after it; c2 sits exactly on the range start and c3 on the pattern's
    // end.
    MidiPattern p = test::makePattern("p", 7680);
    p.notes = { test::patternNote(0, 480, 60, "n1"), test::patternNote(1000, 500, 62, "n2"),
                test::patternNote(3000, 200, 64, "n3"), test::patternNote(5000, 100, 65, "n4") };
    p.controllers = { test::controllerEvent(600, 7, 90, "c1"), test::controllerEvent(1200, 1, 10, "c2"),
                      test::controllerEvent(7680, 1, 20, "c3") };
    song.patterns.push_back(p);
    MidiPattern q = test::makePattern("q", 3840);
    q.notes = { test::patternNote(0, 960, 67, "q1") };
    song.patterns.push_back(q);
    MidiClip span = test::makeClip("span", "p", clipStart, 7680);
    span.name = "Verse";
    song.tracks[0].midiClips = { span, test::makeClip("after", "q", clipEnd, 3840) };
    // Renders the clips into track notes so the song starts out expanded, which the comp functions
    // expect.
    expandPatternPlacements(song);
    return song;
}

using NoteSpans = std::vector<std::tuple<std::int64_t, std::int64_t, std::int32_t>>;

// Reduces notes to (start, end, pitch) so comparisons ignore ids, seeds and the other fields.
NoteSpans noteSpans(const std::vector<Note>& notes)
{
    NoteSpans result;
    for (const Note& note : notes)
        result.emplace_back(note.start, note.start + note.length, note.pitch);
    return result;
}

TEST(CompPlacePattern, NamesThePatternClipAndEventsInInputOrder)
{
    Song song = test::patternSong();
    // The 3/4 meter at song tick 7680 should appear at pattern tick 3840, because the clip starts
    // at 3840.
    song.meters = { MeterPoint {}, MeterPoint { 7680, 3, 4, {} } };
    std::set<std::string> ids = usedIds(song);
    // Notes and controllers are passed in song ticks and out of order; the pattern stores them
    // relative to the clip start.
    const MidiClip clip = placeCompPattern(
        song, "t1", 3840, 7680, "Comp A",
        { test::patternNote(5000, 10, 64), test::patternNote(4000, 10, 62), test::patternNote(4000, 10, 60) },
        { test::controllerEvent(4000, 64, 0), test::controllerEvent(3900, 1, 5),
          test::controllerEvent(4000, 64, 127) },
        ids);

    EXPECT_EQ(clip.id, "comp-clip-1");
    EXPECT_EQ(clip.patternId, "comp-pattern-1");
    EXPECT_EQ(std::tie(clip.start, clip.length, clip.sourceOffset, clip.name),
              std::make_tuple(std::int64_t { 3840 }, std::int64_t { 7680 }, std::int64_t { 0 },
                              std::string("Comp A")));
    EXPECT_FALSE(clip.muted || clip.locked || clip.loop);
    ASSERT_EQ(song.tracks[0].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[0].midiClips[0], clip);

    const MidiPattern& pattern = song.patterns.back();
    EXPECT_EQ(pattern.name, "Comp A");
    EXPECT_EQ(pattern.length, 7680);
    EXPECT_EQ(pattern.meters, (std::vector<MeterPoint> { MeterPoint {}, MeterPoint { 3840, 3, 4, {} } }));
    std::vector<std::string> noteIds;
    for (const Note& note : pattern.notes)
        noteIds.push_back(note.id);
    // Ids are numbered in input order (pitch 64 got note-1, 62 note-2, 60 note-3). The stored
    // notes are sorted by start and then pitch, so the ids read backwards; 4000 - 3840 = 160.
    EXPECT_EQ(noteIds, (std::vector<std::string> { "note-3", "note-2", "note-1" }));
    EXPECT_EQ(noteSpans(pattern.notes),
              (NoteSpans { { 160, 170, 60 }, { 160, 170, 62 }, { 1160, 1170, 64 } }));
    // Controller ids also follow input order; 3900 - 3840 = 60 puts cc-2 first.
    std::vector<std::tuple<std::string, std::int64_t, std::int32_t>> controllers;
    for (const auto& event : pattern.controllers)
        controllers.emplace_back(event.id, event.tick, event.value);
    // Events at one tick keep their order: a release and then a restored value stay in sequence.
    EXPECT_EQ(controllers, (std::vector<std::tuple<std::string, std::int64_t, std::int32_t>> {
                               { "cc-2", 60, 5 }, { "cc-1", 160, 0 }, { "cc-3", 160, 127 } }));

    // An unknown track id is refused before any placement is made.
    EXPECT_EQ(tests::refusal([&] { (void)placeCompPattern(song, "gone", 0, 10, "x", {}, {}, ids); }),
              "The armed MIDI track no longer exists. The take is retained for recovery.");
}

TEST(CompClearRange, KeepsWhatASpanningClipPlayedOutsideTheRange)
{
    // Runs once with the spanning clip named and once unnamed; the remnants of an unnamed clip are
    // named "Retained MIDI passage".
    for (const std::string name : { "Verse", "" })
    {
        Song song = spanSong();
        song.tracks[0].midiClips.mutableVector()[0].name = name;
        expandPatternPlacements(song);
        std::set<std::string> ids = usedIds(song);
        clearCompRange(song, "t1", rangeFrom, rangeTo, ids);

        const Track& track = song.tracks[0];
        // clearCompRange leaves the rendered notes and controllers empty; the remnants sound only
        // after the expansion further down.
        EXPECT_TRUE(track.notes.empty());
        EXPECT_TRUE(track.controllers.empty());
        // The untouched "after" comes first and the two remnants replace "span", left one first:
        // left is 3840 for 1200 ticks, right is 6940 for 11520 - 6940 = 4580.
        ASSERT_EQ(track.midiClips.size(), 3u);
        EXPECT_EQ(track.midiClips[0].id, "after");
        EXPECT_EQ(track.midiClips[1].id, "comp-clip-1");
        EXPECT_EQ(track.midiClips[2].id, "comp-clip-2");
        EXPECT_EQ(std::tie(track.midiClips[1].start, track.midiClips[1].length),
                  std::make_tuple(clipStart, rangeFrom - clipStart));
        EXPECT_EQ(std::tie(track.midiClips[2].start, track.midiClips[2].length),
                  std::make_tuple(rangeTo, clipEnd - rangeTo));
        const std::string expectedName = name.empty() ? "Retained MIDI passage" : name;
        const MidiPattern& left = *song.findPattern("comp-pattern-1");
        const MidiPattern& right = *song.findPattern("comp-pattern-2");
        EXPECT_EQ(left.name, expectedName);
        EXPECT_EQ(right.name, expectedName);
        EXPECT_EQ(track.midiClips[1].name, expectedName);

        // Left keeps n1 whole and cuts n2 from 1000–1500 to 1000–1200. Right is rebased to 3100,
        // so n3's 3100–3200 tail becomes 0–100 and n4 at 5000 moves to 1900.
        EXPECT_EQ(noteSpans(left.notes), (NoteSpans { { 0, 480, 60 }, { 1000, 1200, 62 } }));
        EXPECT_EQ(noteSpans(right.notes), (NoteSpans { { 0, 100, 64 }, { 1900, 2000, 65 } }));
        // The controller at the range start belongs to the cleared range; the one at the clip's
        // very end survives with the right remnant.
        ASSERT_EQ(left.controllers.size(), 1u);
        EXPECT_EQ(std::tie(left.controllers[0].tick, left.controllers[0].controller),
                  std::make_tuple(std::int64_t { 600 }, std::int32_t { 7 }));
        ASSERT_EQ(right.controllers.size(), 1u);
        // c3 at pattern tick 7680 lands at 7680 - 3100 = 4580, which is the remnant's length.
        EXPECT_EQ(right.controllers[0].tick, clipEnd - rangeTo);

        // Re-rendered, the music outside the range sounds as before.
        expandPatternPlacements(song);
        NoteSpans outside;
        for (const Note& note : song.tracks[0].notes)
            outside.emplace_back(note.start, note.start + note.length, note.pitch);
        // In song ticks, n2 now ends at 3840 + 1200, n3's kept tail starts at rangeTo 6940, and q1
        // in "after" at 11520 is unchanged.
        EXPECT_EQ(outside, (NoteSpans { { 3840, 4320, 60 },
                                        { 4840, 5040, 62 },
                                        { 6940, 7040, 64 },
                                        { 8840, 8940, 65 },
                                        { 11'520, 12'480, 67 } }));
    }
}

TEST(CompClearRange, MutedSpanningClipKeepsAlignedPlacements)
{
    // A muted spanning clip with sourceOffset 40 is split into two muted clips that still play
    // pattern "p". No new patterns are made, and each clip's offset is moved so it plays the same
    // material: right gets 40 + (6940 - 3840) = 3140.
    Song song = spanSong();
    song.tracks[0].midiClips.mutableVector()[0].muted = true;
    song.tracks[0].midiClips.mutableVector()[0].sourceOffset = 40;
    expandPatternPlacements(song);
    std::set<std::string> ids = usedIds(song);
    const auto patternCount = song.patterns.size();
    clearCompRange(song, "t1", rangeFrom, rangeTo, ids);

    const auto& clips = song.tracks[0].midiClips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(song.patterns.size(), patternCount);
    const struct
    {
        std::string id;
        std::int64_t start, length, offset;
    } expected[] = { { "comp-outside-1", clipStart, rangeFrom - clipStart, 40 },
                     { "comp-outside-2", rangeTo, clipEnd - rangeTo, 40 + rangeTo - clipStart } };
    for (std::size_t i = 0; i < 2; ++i)
    {
        // clips[0] is "after"; the two aligned remnants follow it.
        const MidiClip& clip = clips[i + 1];
        EXPECT_EQ(clip.id, expected[i].id);
        EXPECT_EQ(std::tie(clip.start, clip.length, clip.sourceOffset),
                  std::tie(expected[i].start, expected[i].length, expected[i].offset));
        EXPECT_TRUE(clip.muted);
        EXPECT_EQ(clip.patternId, "p");
        EXPECT_EQ(clip.name, "Verse");
    }
}

TEST(CompClearRange, ClipEndingAtTheRangeIsUntouchedAndLockedMaterialRefuses)
{
    Song song = spanSong();
    const MidiClip after = song.tracks[0].midiClips[1];
    std::set<std::string> ids = usedIds(song);
    // The range begins exactly where "after" ends (11520 + 3840), so "after" does not overlap it
    // and nothing changes.
    clearCompRange(song, "t1", clipEnd + 3840, clipEnd + 7680, ids);
    ASSERT_EQ(song.tracks[0].midiClips.size(), 2u);
    EXPECT_EQ(song.tracks[0].midiClips[1], after);
    EXPECT_EQ(song.patterns.size(), 2u);

    Song locked = spanSong();
    // A locked clip that spans the range refuses the whole clear.
    locked.tracks[0].midiClips.mutableVector()[0].locked = true;
    EXPECT_EQ(tests::refusal([&] { clearCompRange(locked, "t1", rangeFrom, rangeTo, ids); }),
              "Unlock the MIDI placement before replacing its comp range.");

    // A locked note of the clip inside the range refuses; one outside it does not.
    for (const auto& [noteIndex, expected] :
         { std::pair<std::size_t, std::string> { 1,
                                                 "Unlock the source note before replacing its comp range." },
           std::pair<std::size_t, std::string> { 0, "accepted" } })
    {
        Song song2 = spanSong();
        // Note index 1 (n2, 1000–1500) crosses the range start and refuses when locked; index 0
        // (n1, 0–480) ends before the range and is accepted, which tests::refusal reports as
        // "accepted".
        song2.patterns[0].notes.mutableVector()[noteIndex].locked = true;
        expandPatternPlacements(song2);
        std::set<std::string> ids2 = usedIds(song2);
        EXPECT_EQ(tests::refusal([&] { clearCompRange(song2, "t1", rangeFrom, rangeTo, ids2); }), expected);
    }
    EXPECT_EQ(tests::refusal([&] { clearCompRange(song, "gone", 0, 10, ids); }),
              "The armed MIDI track no longer exists. The take is retained for recovery.");
}

TEST(CompClearRange, DirectMidiBecomesCompPatternsFirst)
{
    Song song = test::patternSong();
    // The track holds notes directly, with no clips. Clearing a range past both notes still turns
    // them into comp pattern clips, and the test expects two of them here.
    Note early = test::patternNote(100, 200, 60, "a");
    Note late = test::patternNote(16'000, 200, 62, "b");
    song.tracks[0].notes = { early, late };
    std::set<std::string> ids = usedIds(song);
    clearCompRange(song, "t1", 40'000, 41'000, ids);

    const auto& clips = song.tracks[0].midiClips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].id, "comp-clip-1");
    EXPECT_EQ(clips[0].patternId, "comp-pattern-1");
    EXPECT_EQ(clips[1].id, "comp-clip-2");
    EXPECT_EQ(clips[1].patternId, "comp-pattern-2");
    EXPECT_EQ(clips[0].name, "MIDI region"); // the region's own name wins over the track's
    expandPatternPlacements(song);
    EXPECT_EQ(noteSpans(song.tracks[0].notes), (NoteSpans { { 100, 300, 60 }, { 16'000, 16'200, 62 } }));
    // After the conversion every rendered note carries a nonzero variation seed.
    for (const Note& note : song.tracks[0].notes)
        EXPECT_NE(note.variationSeed, 0u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
