/*
 * Tests duplicatePatternNotes, which copies chosen notes of a clip's pattern, places the copies
 * right after the chosen group and returns the new note ids. duplicationSong builds the pattern
 * and clip and expands placements. Each call names the clip through clipA and passes the pattern
 * revision the selection was made against. The tests check pattern growth, which clips grow with
 * it, how the arrangement end follows, and that refusals leave the note count and revision
 * unchanged.
 */
#include "document/edits/NoteDuplication.h"

#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::makeClip;
using test::makePattern;
using test::patternNote;

// A song whose track "t1" places the 960-tick pattern "p" (notes at 0 and 480, the second one
// locked) with the clip "a" at `clipStart`, `clipLength` ticks long.
Song duplicationSong(std::int64_t clipStart = 0, std::int64_t clipLength = 960, std::int32_t bars = 16)
{
    auto song = test::patternSong(bars);
    auto pattern = makePattern("p", 960);
    // Each note is 480 ticks, so together they span the whole 960-tick pattern.
    pattern.notes = { patternNote(0, 480, 60, "n1"), patternNote(480, 480, 64) };
    pattern.notes[1].locked = true;
    pattern.notes[1].velocity = 77;
    song.patterns.push_back(pattern);
    song.tracks[0].midiClips = { makeClip("a", "p", clipStart, clipLength) };
    expandPatternPlacements(song);
    return song;
}

// The text of whatever the call throws, empty when it does not.
std::string errorOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return {};
}

// Track "t1", clip "a": the clip every test edits.
const ClipRef clipA { "t1", "a" };

TEST(NoteDuplication, CopiesFollowTheGroupAndTheWholePatternClipGrows)
{
    auto song = duplicationSong();
    const auto revision = song.findPattern("p")->revision;
    // Ids are the base plus "-" and the position within the selection.
    const auto ids = duplicatePatternNotes(song, clipA, revision, { 0, 1 }, "note-x");
    EXPECT_EQ(ids, (std::vector<std::string> { "note-x-0", "note-x-1" }));

    const MidiPattern& pattern = *song.findPattern("p");
    EXPECT_EQ(pattern.length, 1920);
    EXPECT_EQ(pattern.revision, revision + 1);
    ASSERT_EQ(pattern.notes.size(), 4u);
    // The group spans 0–960, so each copy moves by 960: 0 goes to 960, 480 to 1440, and the
    // pattern grows to 1920.
    EXPECT_EQ(pattern.notes[2].start, 960);
    EXPECT_EQ(pattern.notes[2].id, "note-x-0");
    const Note& lockedCopy = pattern.notes[3];
    EXPECT_EQ(lockedCopy.start, 1440);
    EXPECT_FALSE(lockedCopy.locked) << "the copy of a locked note is free to edit";
    EXPECT_EQ(lockedCopy.velocity, 77);
    EXPECT_TRUE(pattern.notes[1].locked) << "the locked original stays as it was";
    // This clip shows the whole pattern, so it grows with it.
    EXPECT_EQ(song.findMidiClip(clipA)->length, 1920);
}

TEST(NoteDuplication, ClipsThatDoNotShowTheWholePatternKeepTheirSize)
{
    struct Case
    {
        const char* name;
        std::int64_t sourceOffset;
        std::int64_t length;
    };
    for (const Case& c : { Case { "offset", 240, 720 }, Case { "shorter", 0, 480 } })
    {
        auto song = duplicationSong(0, c.length);
        // Both cases show less than the whole pattern, either through an offset or through a
        // shorter length.
        song.tracks[0].midiClips[0].sourceOffset = c.sourceOffset;
        duplicatePatternNotes(song, clipA, song.findPattern("p")->revision, { 0 }, "note-y");
        // Note 0 covers 0–480, and its copy at 480–960 stays inside the pattern, so nothing grows.
        EXPECT_EQ(song.findPattern("p")->length, 960) << c.name << ": 480 + 480 still fits";
        // Note 1 covers 480–960; its copy at 960–1440 lengthens the pattern but not this clip.
        duplicatePatternNotes(song, clipA, song.findPattern("p")->revision, { 1 }, "note-z");
        EXPECT_EQ(song.findPattern("p")->length, 1440) << c.name;
        EXPECT_EQ(song.findMidiClip(clipA)->length, c.length) << c.name;
    }
}

TEST(NoteDuplication, TheSongEndMovesOutForAGrowingClipAtTheEnd)
{
    // A one-bar song whose clip fills its last quarter: the grown clip ends past the song.
    auto song = duplicationSong(2880, 960, 1);
    // The clip starts at 2880 in a 3840-tick song; once grown to 1920 ticks it ends at 4800, which
    // becomes the arrangement end.
    duplicatePatternNotes(song, clipA, song.findPattern("p")->revision, { 0, 1 }, "note-e");
    EXPECT_EQ(song.findMidiClip(clipA)->length, 1920);
    EXPECT_EQ(arrangementEndTick(song), 2880 + 1920);
}

TEST(NoteDuplication, RefusalsLeaveTheSongUntouched)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> prepare;
        std::vector<std::size_t> indices;
        std::string idBase;
        std::int64_t revisionShift;
        std::string message;
    };
    // In "past the limit", note 0 is moved so close to the limit that its 480-tick copy would
    // cross it.
    const std::vector<Case> cases {
        { "looping clip",
          [](Song& s) { s.tracks[0].midiClips[0].loop = true; },
          { 0, 1 },
          "b",
          0,
          "This pattern has looping clips. Set its length in Pattern settings before duplicating beyond its "
          "end." },
        { "empty id base", {}, { 0 }, "", 0, "Duplicated notes require a fresh identity." },
        { "index twice", {}, { 0, 0 }, "b", 0, "The note selection is no longer valid." },
        { "index past the end", {}, { 2 }, "b", 0, "The note selection is no longer valid." },
        { "stale revision", {}, { 0 }, "b", 1, "The selected pattern changed. Select the notes again." },
        { "past the limit",
          [](Song& s) { s.patterns[0].notes[0].start = 115'200'000 - 720; },
          { 0 },
          "b",
          0,
          "Duplicating these notes would exceed the pattern limit." },
    };
    for (const Case& c : cases)
    {
        auto song = duplicationSong();
        if (c.prepare)
            c.prepare(song);
        const Song before = song;
        // A shift of 1 passes a revision that differs from the pattern's, as a stale selection
        // would.
        const auto revision = song.findPattern("p")->revision + static_cast<std::uint64_t>(c.revisionShift);
        EXPECT_EQ(errorOf([&] { duplicatePatternNotes(song, clipA, revision, c.indices, c.idBase); }),
                  c.message)
            << c.name;
        // Only note count and revision are compared, not the whole song.
        EXPECT_EQ(song.findPattern("p")->notes.size(), before.findPattern("p")->notes.size()) << c.name;
        EXPECT_EQ(song.findPattern("p")->revision, before.findPattern("p")->revision) << c.name;
    }

    // Copies that still fit inside a looped pattern are fine.
    auto looped = duplicationSong();
    // Note 0's copy ends at 960, the pattern's own end, so the looping clip does not refuse it.
    looped.tracks[0].midiClips[0].loop = true;
    EXPECT_EQ(duplicatePatternNotes(looped, clipA, looped.findPattern("p")->revision, { 0 }, "fit").size(),
              1u);
    // An empty selection returns nothing, even with the empty id base that a non-empty selection
    // would have refused.
    EXPECT_TRUE(duplicatePatternNotes(looped, clipA, 0, {}, "").empty()) << "no indices, nothing to do";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
