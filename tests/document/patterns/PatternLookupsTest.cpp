/*
 * Exercises the pattern lookup and guard functions of a song: finding patterns and clips by id,
 * mapping a clip to its pattern origin, the checks that refuse edits on wrong tracks, missing
 * clips or locked material, deriving meters for a new pattern from a song span, and normalizing
 * note and controller ids. Each test builds a small song from the shared pattern test songs, edits
 * it in place and reads either a returned value or the refusal text that refusalOf captures, which
 * is empty when the call goes through. Refusal texts are compared verbatim, so changing a
 * user-facing message means changing its expectation here.
 */
#include "document/patterns/PatternLookups.h"

#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::makeClip;
using test::makePattern;
using test::patternNote;
using test::refusalOf;

TEST(PatternLookups, FindsPatternsAndClipsById)
{
    auto song = test::patternSong();
    song.tracks.push_back(test::midiTrack("t2"));
    // Two patterns share id "p" with different lengths, so the length read back tells which one
    // findPattern returned.
    song.patterns = { makePattern("p", 3840), makePattern("p", 960), makePattern("q", 3840) };
    song.tracks[1].midiClips.push_back(makeClip("c", "p", 0, 3840));

    ASSERT_NE(song.findPattern("p"), nullptr);
    EXPECT_EQ(song.findPattern("p")->length, 3840) << "the first pattern with the id wins";
    EXPECT_EQ(song.findPattern("missing"), nullptr);
    // A clip reference is a track id plus a clip id; the same clip id looked up under another
    // track is not found.
    EXPECT_EQ(song.findMidiClip({ "t2", "c" }), &song.tracks[1].midiClips[0]);
    EXPECT_EQ(song.findMidiClip({ "t1", "c" }), nullptr) << "the clip lives on another track";
    // Repeats the lookup through a const reference, which must return the same element address as
    // the non-const one.
    const Song& constSong = song;
    EXPECT_EQ(constSong.findMidiClip({ "t2", "c" }), &song.tracks[1].midiClips[0]);
}

TEST(PatternLookups, PlacementOriginFollowsOffsetAndLoop)
{
    struct Case
    {
        std::int64_t start;
        std::int64_t offset;
        bool loop;
        std::int64_t origin;
    };
    // Origin is start minus offset, and with looping the offset is first reduced into [0, 3840).
    // For example, 4000 looped becomes 160, so 7680 − 160 = 7520; −100 looped becomes 3740, giving
    // 3940; unlooped −100 gives 7780. Offsets of exactly ±3840 reduce to 0.
    const std::vector<Case> cases = {
        { 7680, 4000, true, 7520 },  { 7680, -100, true, 3940 }, { 7680, -100, false, 7780 },
        { 7680, 4000, false, 3680 }, { 0, 3840, true, 0 },       { 7680, -3840, true, 7680 },
    };
    const auto pattern = makePattern("p", 3840);
    for (const auto& c : cases)
    {
        auto clip = makeClip("c", "p", c.start, 3840);
        clip.sourceOffset = c.offset;
        clip.loop = c.loop;
        EXPECT_EQ(pattern.placementOrigin(clip), c.origin) << c.start << " " << c.offset << " " << c.loop;
    }
}

TEST(PatternLookups, PlacementOriginRefusesInvalidSources)
{
    const auto pattern = makePattern("p", 3840);
    auto clip = makeClip("c", "p", 0, 3840);
    // 115,200,001 is refused while −115,200,000 passes, so the offset's magnitude is bounded at
    // 115,200,000 ticks.
    clip.sourceOffset = 115'200'001;
    EXPECT_EQ(refusalOf([&] { (void)pattern.placementOrigin(clip); }),
              "The pattern placement has an invalid source window.");
    clip.sourceOffset = -115'200'000;
    EXPECT_NO_THROW((void)pattern.placementOrigin(clip));
    // A negative clip start is refused even though the offset is now within range.
    clip.start = -1;
    EXPECT_EQ(refusalOf([&] { (void)pattern.placementOrigin(clip); }),
              "The pattern placement has an invalid source window.");

    // The clip names pattern "q", so it cannot be placed against "p"; a zero-length pattern is
    // refused with the same message.
    const auto other = makeClip("c", "q", 0, 3840);
    EXPECT_EQ(refusalOf([&] { (void)pattern.placementOrigin(other); }),
              "The pattern placement has an invalid source.");
    const auto empty = makePattern("p", 0);
    EXPECT_EQ(refusalOf([&] { (void)empty.placementOrigin(makeClip("c", "p", 0, 1)); }),
              "The pattern placement has an invalid source.");
}

TEST(PatternLookups, TrackAndClipChecksNameTheProblem)
{
    auto song = test::patternSong();
    song.tracks.push_back(test::audioTrack("audio"));
    auto kit = test::midiTrack("kit");
    kit.sharedKit = true;
    kit.midiClips.push_back(makeClip("kit-clip", "p", 0, 3840));
    song.tracks.push_back(kit);
    song.patterns.push_back(makePattern("p", 3840));
    song.tracks[0].midiClips.push_back(makeClip("c", "p", 0, 3840));

    // Index 3 is one past the three tracks; index 1 exists but is an audio track, which gets its
    // own message.
    EXPECT_EQ(refusalOf([&] { (void)requirePatternTrack(song, -1); }), "Select an existing MIDI track.");
    EXPECT_EQ(refusalOf([&] { (void)requirePatternTrack(song, 3); }), "Select an existing MIDI track.");
    EXPECT_EQ(refusalOf([&] { (void)requirePatternTrack(song, 1); }),
              "Patterns require a MIDI instrument track.");
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)requireMidiClip(song, { "gone", "c" });
                  }),
              "This pattern's track no longer exists.");
    // Both ids resolve here, but clips on a shared-kit track are refused and the user is pointed
    // to the separated drum parts.
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)requireMidiClip(song, { "kit", "kit-clip" });
                  }),
              "Edit the separated drum parts; the kit owner retains the shared instrument and effects.");
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)requireMidiClip(song, { "t1", "other" });
                  }),
              "The MIDI clip no longer exists.");
    EXPECT_EQ(refusalOf([&] { (void)requirePattern(song, "q"); }), "The MIDI pattern no longer exists.");
    EXPECT_EQ(&requireMidiClip(song, { "t1", "c" }), &song.tracks[0].midiClips[0]);
    // Only the track id is resolved: clip "x" does not exist, yet the kit track's index 2 comes
    // back.
    EXPECT_EQ(trackIndexOfClipRef(song, { "kit", "x" }), 2);
}

TEST(PatternLookups, EditabilityChecksRunInOrder)
{
    auto song = test::patternSong();
    song.patterns.push_back(makePattern("p", 3840));
    song.tracks[0].midiClips.push_back(makeClip("c", "p", 3840, 3840));
    auto note = patternNote(3840, 960, 60);
    note.regionId = "c";
    note.locked = true;
    song.tracks[0].notes.push_back(note);
    const auto& track = song.tracks[0];
    const auto& clip = track.midiClips[0];

    // The trailing flag decides whether locked notes bound to the clip through regionId are
    // checked; with false the same call passes.
    EXPECT_EQ(refusalOf([&] { requireClipEditable(song, track, clip, true); }),
              "Unlock this clip's notes before editing the clip.");
    EXPECT_EQ(refusalOf([&] { requireClipEditable(song, track, clip, false); }), "");

    Section locked;
    locked.id = "s";
    locked.startBar = 2; // [7680, 38400)
    locked.locked = true;
    song.sections.push_back(locked);
    // The clip covers [3840, 7680) and the section starts at 7680, so the note lock is still the
    // only reason to refuse.
    EXPECT_EQ(refusalOf([&] { requireClipEditable(song, track, clip, true); }),
              "Unlock this clip's notes before editing the clip.")
        << "the clip ends where the locked section begins";
    // Ranges are half-open: ending at 7680 stays clear of the section, ending at 7681 touches it.
    EXPECT_EQ(refusalOf([&] { requireTrackRangeEditable(song, track, 7679, 7680); }), "");
    EXPECT_EQ(refusalOf([&] { requireTrackRangeEditable(song, track, 7679, 7681); }),
              "The pattern edit intersects a locked section.");

    // Once the clip itself is locked, its message replaces the note message, so the clip lock is
    // checked before the notes.
    song.tracks[0].midiClips[0].locked = true;
    EXPECT_EQ(
        refusalOf([&] { requireClipEditable(song, song.tracks[0], song.tracks[0].midiClips[0], true); }),
        "Unlock this MIDI clip before editing.");
}

TEST(PatternLookups, EveryPlacementOfAPatternMustBeEditable)
{
    auto song = test::patternSong();
    song.tracks.push_back(test::midiTrack("t2"));
    song.patterns.push_back(makePattern("p", 3840));
    song.tracks[0].midiClips.push_back(makeClip("a", "p", 0, 3840));
    song.tracks[1].midiClips.push_back(makeClip("b", "p", 0, 3840));
    auto lockedNote = patternNote(0, 10, 60);
    lockedNote.regionId = "b";
    lockedNote.locked = true;
    song.tracks[1].notes.push_back(lockedNote);
    // Placement "b" has a locked note, but content edits only look at locks on the placements'
    // tracks, not at their performance notes.
    EXPECT_EQ(refusalOf([&] { requirePatternPlacementsEditable(song, "p"); }), "")
        << "a content edit does not check the performance notes";

    song.tracks[1].locked = true;
    EXPECT_EQ(refusalOf([&] { requirePatternPlacementsEditable(song, "p"); }),
              "Unlock this MIDI track before editing its pattern.");
    // A pattern with no placements has nothing to check and passes.
    EXPECT_EQ(refusalOf([&] { requirePatternPlacementsEditable(song, "other"); }), "");
}

TEST(PatternLookups, NewPatternsTakeTheMetersOfTheirSpan)
{
    auto song = test::patternSong();
    song.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 3840, 3, 4, { 2, 1 } },
                    MeterPoint { 9600, 6, 8, {} }, MeterPoint { 20000, 5, 4, {} } };

    // The arguments are a start of 7680 and a length of 7680, so the span is [7680, 15360). The
    // 3/4 meter in force at 7680 moves to tick 0, the 6/8 change at 9600 moves to 1920, and the
    // 5/4 point at 20000 falls outside.
    const auto meters = patternMetersFor(song, 7680, 7680);
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0], (MeterPoint { 0, 3, 4, { 2, 1 } }));
    EXPECT_EQ(meters[1], (MeterPoint { 1920, 6, 8, {} }));

    // Start 3840 plus length 5760 ends at 9600, so the 6/8 point sits on the end and is excluded.
    const auto atChange = patternMetersFor(song, 3840, 5760);
    ASSERT_EQ(atChange.size(), 1u)
        << "a point exactly at the start is not repeated, one at the end is left out";
    EXPECT_EQ(atChange[0], (MeterPoint { 0, 3, 4, { 2, 1 } }));

    // With no meter changes in the song, the result is a single default meter point.
    EXPECT_EQ(patternMetersFor(test::patternSong(), 0, 15360), (std::vector<MeterPoint> { MeterPoint {} }));
}

TEST(PatternLookups, NormalizingIdsFillsRefusesAndSorts)
{
    auto pattern = makePattern("p", 3840);
    // Two notes share start 0, so pitch decides their order; the unnamed note gets a generated id
    // with the "note-" prefix, and existing ids are kept.
    pattern.notes = { patternNote(960, 10, 64, "b"), patternNote(0, 10, 62), patternNote(0, 10, 60, "a") };
    pattern.controllers = { test::controllerEvent(50, 1, 3), test::controllerEvent(10, 1, 2, "a") };
    normalizePatternIds(pattern);

    ASSERT_EQ(pattern.notes.size(), 3u);
    EXPECT_EQ(pattern.notes[0].id, "a");
    EXPECT_EQ(pattern.notes[1].pitch, 62);
    EXPECT_EQ(pattern.notes[1].id.rfind("note-", 0), 0u) << pattern.notes[1].id;
    EXPECT_EQ(pattern.notes[2].id, "b");
    EXPECT_EQ(pattern.controllers[0].id, "a") << "note and controller ids are separate scopes";
    EXPECT_EQ(pattern.controllers[1].id.rfind("cc-", 0), 0u) << pattern.controllers[1].id;

    auto twice = makePattern("p", 3840);
    // Duplicate ids are refused even when the notes differ in start.
    twice.notes = { patternNote(0, 10, 60, "x"), patternNote(5, 10, 60, "x") };
    EXPECT_EQ(refusalOf([&] { normalizePatternIds(twice); }), "Pattern note IDs must be unique.");
    twice.notes.clear();
    twice.controllers = { test::controllerEvent(0, 1, 1, "x"), test::controllerEvent(0, 1, 1, "x") };
    EXPECT_EQ(refusalOf([&] { normalizePatternIds(twice); }), "Pattern controller IDs must be unique.");
}

TEST(PatternLookups, NormalizingKeepsOrderOfEqualNotes)
{
    auto pattern = makePattern("p", 3840);
    pattern.notes = { patternNote(0, 10, 60, "first"), patternNote(0, 20, 60, "second"),
                      patternNote(0, 30, 59, "third") };
    // Sorting uses start then pitch only: "first" and "second" differ in length yet keep their
    // input order after "third", which has the lower pitch.
    normalizePatternIds(pattern);
    EXPECT_EQ(pattern.notes[0].id, "third");
    EXPECT_EQ(pattern.notes[1].id, "first");
    EXPECT_EQ(pattern.notes[2].id, "second");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
