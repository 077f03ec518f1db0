/*
 * Exercises the edits that add, delete, join and fork patterns and clips, and the gate that
 * accepts an edited song only when validation finds no error the current song lacks, then renders
 * the performance again. Most tests start from placedSong, whose clips are already expanded into
 * rendered notes that each edit must keep in step. Each refusal is checked through its message and
 * by comparing the song with a copy taken before the call, which must still be equal.
 */
#include "document/patterns/PatternEdits.h"

#include "document/patterns/NoteSeed.h"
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

// Track "t1" of a 16-bar song places pattern "p" (notes at 0 and 1,920, 3,840 ticks long) at
// bars 0 and 1 with clips "a" and "b", rendered.
Song placedSong()
{
    auto song = test::patternSong();
    auto pattern = makePattern("p", 3840);
    pattern.notes = { patternNote(0, 480, 60, "n1"), patternNote(1920, 480, 64, "n2") };
    song.patterns.push_back(pattern);
    song.tracks[0].midiClips = { makeClip("a", "p", 0, 3840), makeClip("b", "p", 3840, 3840) };
    // Expansion renders two notes per clip into the track; the delete and join tests compare
    // against these four notes.
    expandPatternPlacements(song);
    return song;
}

TEST(PatternEdits, TheGateRefusesOnlyErrorsAnEditAdds)
{
    auto song = placedSong();
    auto direct = test::midiTrack("direct");
    // A tick of -1 gives the song a controller error before any edit is tried.
    direct.controllers = { controllerEvent(-1, 1, 1) };
    song.tracks.push_back(direct);

    auto keeps = song;
    keeps.patterns.push_back(makePattern("q", 960));
    // keeps carries the same single error, so the gate lets it through and pattern q appears.
    applyPatternEdit(song, keeps);
    EXPECT_NE(song.findPattern("q"), nullptr) << "an error the song already had may stay";

    auto adds = song;
    // A second invalid event repeats the existing message text. The gate counts how often each
    // message occurs, so one extra copy is a new error.
    adds.tracks[1].controllers.push_back(controllerEvent(-2, 1, 1));
    adds.patterns.push_back(makePattern("r", 960));
    const auto before = song;
    EXPECT_EQ(refusalOf([&] { applyPatternEdit(song, adds); }),
              "The pattern edit was not applied: direct: invalid controller event.")
        << "the same text once more than before";
    EXPECT_EQ(song, before);

    auto stale = song;
    stale.tracks[0].notes.clear(); // the gate renders the performance again
    applyPatternEdit(song, stale);
    // Two clips times two pattern notes, rendered again even though the edit had cleared them.
    EXPECT_EQ(song.tracks[0].notes.size(), 4u);
}

TEST(PatternEdits, AddPatternNamesAndValidatesIt)
{
    auto song = placedSong();
    song.meters = { MeterPoint { 0, 3, 4, {} } };
    song.explicitEndTick = 16 * 2880;
    // An empty name becomes New pattern and the id gets a generated pattern- prefix; the new
    // pattern's meters equal the song's 3/4 meter.
    const auto id = addPattern(song, "", 2880);
    EXPECT_EQ(id.rfind("pattern-", 0), 0u) << id;
    const auto* pattern = song.findPattern(id);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "New pattern");
    EXPECT_EQ(pattern->length, 2880);
    EXPECT_EQ(pattern->revision, 0u);
    EXPECT_EQ(pattern->meters, (std::vector<MeterPoint> { MeterPoint { 0, 3, 4, {} } }));
    EXPECT_EQ(song.findPattern(addPattern(song, " ", 960))->name, " ") << "the name is not trimmed";

    const auto before = song;
    // 115,200,001 is one tick over 120,000 quarter notes at 960 ticks each, the quarter length
    // these songs use.
    EXPECT_EQ(refusalOf([&] { (void)addPattern(song, "x", 115'200'001); }),
              "Pattern length must be between one tick and 120,000 quarter notes.");
    EXPECT_EQ(refusalOf([&] { (void)addPattern(song, "x", 0); }),
              "A pattern signature lies outside its length.")
        << "its meter at tick 0 is checked before the length";
    // Neither refused call left a pattern behind.
    EXPECT_EQ(song, before);
}

TEST(PatternEdits, DeletingTheLastClipLeavesNoPerformance)
{
    auto song = placedSong();
    song.tracks[0].notes[0].locked = true; // rendered from clip "a"
    // Clip a is refused while any note it rendered is locked.
    EXPECT_EQ(refusalOf(
                  [&] {
                      deleteMidiClip(song, { "t1", "a" });
                  }),
              "Unlock this clip's notes before editing the clip.");

    // Deleting b drops its two rendered notes and keeps those of a.
    deleteMidiClip(song, { "t1", "b" });
    EXPECT_EQ(song.tracks[0].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[0].notes.size(), 2u);
    song.tracks[0].notes[0].locked = false;
    // Once the last clip is gone the track holds no rendered notes or phrases, yet the pattern
    // they came from remains.
    deleteMidiClip(song, { "t1", "a" });
    EXPECT_TRUE(song.tracks[0].notes.empty());
    EXPECT_TRUE(song.tracks[0].phrases.empty());
    EXPECT_NE(song.findPattern("p"), nullptr) << "the pattern stays";
    EXPECT_EQ(refusalOf([&] { deleteMidiClip(song, { "t1", "a" }); }), "The MIDI clip no longer exists.");
}

TEST(PatternEdits, JoinSelectionsAreChecked)
{
    auto song = placedSong();
    song.tracks.push_back(test::midiTrack("t2"));
    song.tracks[1].midiClips.push_back(makeClip("c", "p", 0, 3840));
    expandPatternPlacements(song);
    const auto before = song;
    // 257 copies of one ref get the count message, not the duplicate one, so the count is checked
    // before duplicates.
    std::vector<ClipRef> tooMany(257, ClipRef { "t1", "a" });
    const std::string selection = "Select between two and 256 MIDI clips on one track to join.";
    // A single clip is below the minimum of two.
    EXPECT_EQ(refusalOf([&] { (void)joinMidiClips(song, { { "t1", "a" } }); }), selection);
    EXPECT_EQ(refusalOf([&] { (void)joinMidiClips(song, tooMany); }), selection);
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)joinMidiClips(song, { { "t1", "a" }, { "t1", "a" } });
                  }),
              "The join selection contains a duplicate clip.");
    // Clips on different tracks are refused even though both play pattern p.
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)joinMidiClips(song, { { "t1", "a" }, { "t2", "c" } });
                  }),
              "Join MIDI clips on the same instrument track. Combine tracks to audio for a layered stem.");
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)joinMidiClips(song, { { "t1", "a" }, { "t1", "gone" } });
                  }),
              "The MIDI clip no longer exists.");
    // No refused join touched the song.
    EXPECT_EQ(song, before);
}

TEST(PatternEdits, JoiningAdjacentClipsKeepsWhatTheyPlayed)
{
    auto song = placedSong();
    song.tracks[0].midiClips[1].transpose = 2;
    song.tracks[0].midiClips[1].sourceOffset = 960; // b plays pattern ticks 960 ... 3,840 then silence
    expandPatternPlacements(song);
    const auto before = song;

    // Selection order does not matter: listing b before a still yields one clip from 0 to 7,680.
    // The joined pattern holds three notes: 0 and 1,920 from a, plus b's note at 1,920, which
    // plays 960 ticks into b and so lands at 3,840 + 960 = 4,800 at pitch 66. b's note at 0 ends
    // before its offset and is dropped.
    const auto joined = joinMidiClips(song, { { "t1", "b" }, { "t1", "a" } });
    const auto& track = song.tracks[0];
    ASSERT_EQ(track.midiClips.size(), 1u);
    EXPECT_EQ(joined, (ClipRef { "t1", track.midiClips[0].id }));
    EXPECT_EQ(track.midiClips[0].start, 0);
    EXPECT_EQ(track.midiClips[0].length, 7680);
    // A join raises the track revision by exactly one.
    EXPECT_EQ(track.revision, before.tracks[0].revision + 1);

    const auto* pattern = song.findPattern(track.midiClips[0].patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "t1 joined");
    EXPECT_EQ(pattern->length, 7680);
    ASSERT_EQ(pattern->notes.size(), before.tracks[0].notes.size());
    // Each rendered note matches the one it replaces in start, length and pitch. Its seed is the
    // one computed before the join, so outcomes decided by chance stay the same.
    for (std::size_t index = 0; index < pattern->notes.size(); ++index)
    {
        const auto& was = before.tracks[0].notes[index];
        const auto& now = track.notes[index];
        EXPECT_EQ(now.start, was.start);
        EXPECT_EQ(now.length, was.length);
        EXPECT_EQ(now.pitch, was.pitch);
        EXPECT_EQ(now.variationSeed, noteSeed(before, before.tracks[0], was)) << "chance decisions stay";
        EXPECT_EQ(pattern->notes[index].id.rfind("note-", 0), 0u);
        EXPECT_EQ(pattern->notes[index].regionId, "");
    }
    // The join builds a new pattern and keeps p rather than changing it.
    EXPECT_NE(song.findPattern("p"), nullptr);
}

TEST(PatternEdits, AJoinMayNotReorderControllersAgainstAnotherClip)
{
    auto song = test::patternSong();
    auto a = makePattern("a", 3840);
    a.controllers = { controllerEvent(0, 1, 10), controllerEvent(2000, 1, 11) };
    auto c = makePattern("c", 3840);
    // At tick 0 the track plays x's event, then z's (clips of equal start play in stored order);
    // a joined clip would be stored after z and swap them.
    c.controllers = { controllerEvent(0, 1, 50) };
    song.patterns = { a, c };
    song.tracks[0].midiClips = { makeClip("x", "a", 0, 3840), makeClip("y", "a", 3840, 3840),
                                 makeClip("z", "c", 0, 3840) };
    expandPatternPlacements(song);
    const auto before = song;
    // Joining only x and y is refused because z's event at tick 0 would end up before x's.
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)joinMidiClips(song, { { "t1", "x" }, { "t1", "y" } });
                  }),
              "Joining these clips would reorder MIDI controllers against an overlapping clip. Select the "
              "overlapping clips too, then join.");
    EXPECT_EQ(song, before);
    // With z in the selection the join can keep that order, so it goes through.
    EXPECT_NO_THROW((void)joinMidiClips(song, { { "t1", "x" }, { "t1", "y" }, { "t1", "z" } }));
}

TEST(PatternEdits, AJoinConvertsDirectNotesFirst)
{
    auto song = test::patternSong();
    song.tracks[0].phrases = { Phrase { 0, 3840, "A", "ra" }, Phrase { 3840, 3840, "B", "rb" } };
    song.tracks[0].notes = { patternNote(100, 10, 60), patternNote(4000, 10, 62) };
    // ra and rb are region ids of direct notes. The join first turns them into clips with those
    // ids, then merges them, and the rendered notes keep their song positions.
    const auto joined = joinMidiClips(song, { { "t1", "ra" }, { "t1", "rb" } });
    EXPECT_EQ(song.tracks[0].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[0].midiClips[0].id, joined.clipId);
    ASSERT_EQ(song.tracks[0].notes.size(), 2u);
    EXPECT_EQ(song.tracks[0].notes[1].start, 4000);
}

TEST(PatternEdits, AVariationIsPlacedOnlyByItsClip)
{
    auto song = placedSong();
    song.patterns[0].revision = 7;
    // The variation copies p, notes and ids included, and starts at revision 0 whatever p's
    // revision was. Only clip b is repointed to it.
    const auto id = makePatternVariation(song, { "t1", "b" });
    const auto* variation = song.findPattern(id);
    ASSERT_NE(variation, nullptr);
    EXPECT_EQ(variation->name, "p variation");
    EXPECT_EQ(variation->revision, 0u);
    EXPECT_EQ(variation->notes, song.findPattern("p")->notes) << "notes and their ids are kept";
    EXPECT_EQ(song.tracks[0].midiClips[0].patternId, "p");
    EXPECT_EQ(song.tracks[0].midiClips[1].patternId, id);

    // A locked clip refuses a variation.
    song.tracks[0].midiClips[0].locked = true;
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)makePatternVariation(song, { "t1", "a" });
                  }),
              "Unlock this MIDI clip before editing.");
}

TEST(PatternEdits, TrackRevisionLimitStopsAJoin)
{
    auto song = placedSong();
    // At the largest revision the join cannot raise it by one, so it refuses.
    song.tracks[0].revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(refusalOf(
                  [&] {
                      (void)joinMidiClips(song, { { "t1", "a" }, { "t1", "b" } });
                  }),
              "The track revision limit was reached.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
