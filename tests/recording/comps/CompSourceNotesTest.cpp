/*
 * Tests copyCompSourceNotes, which copies a track's notes inside a source range into an output
 * vector at a destination tick. Repeated (ratchet) notes become single notes, each note is cut to
 * the range and moved, and a zero variation seed is fixed. The expression events decide where
 * all-notes-off ends a note, and whether a pedal-held voice at the splice sounds for one tick or
 * makes the copy refuse. A clip id filters notes by region, and the output, counting what it
 * already holds, is capped at compEventLimit.
 */
#include "recording/comps/CompSourceNotes.h"

#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"

#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

ExpressionEvent cc(std::int64_t tick, std::int32_t controller, std::int32_t value)
{
    return { tick, controller, value, false };
}

Song songWithNote(Note note)
{
    Song song = test::patternSong();
    song.tracks[0].notes = { std::move(note) };
    return song;
}

Note ratchetNote(std::int64_t start, std::int64_t length, std::int32_t ratchets)
{
    Note note = test::patternNote(start, length, 60, "source-note");
    note.ratchets = ratchets;
    note.regionId = "clip-a";
    note.swingOffset = 12;
    return note;
}

// Copies from the first track into a fresh vector. The empty {} filter does not exclude this
// note's "clip-a" region, and pedal handling is on unless the caller turns it off.
std::vector<Note> copied(const Song& song, const std::vector<ExpressionEvent>& events, std::int64_t from,
                         std::int64_t to, std::int64_t destination = 0, bool pedalAware = true)
{
    std::vector<Note> out;
    copyCompSourceNotes(song, song.tracks[0], events, from, to, destination, out, {}, pedalAware);
    return out;
}

using Spans = std::vector<std::tuple<std::int64_t, std::int64_t>>;

Spans spans(const std::vector<Note>& notes)
{
    Spans result;
    for (const Note& note : notes)
        result.emplace_back(note.start, note.start + note.length);
    return result;
}

TEST(CompSourceNotes, RepeatsBecomeSingleNotes)
{
    const struct
    {
        std::int64_t length;
        std::int32_t ratchets;
        Spans expected;
    } cases[] = {
        { 960, 3, { { 0, 320 }, { 320, 640 }, { 640, 960 } } },
        { 2, 4, { { 0, 1 }, { 1, 2 } } },
        { 960, 1, { { 0, 960 } } },
    };
    // 960 ticks in 3 repeats gives 320-tick notes. A length of 2 with 4 repeats yields only two
    // 1-tick notes, so no copy is shorter than a tick. One repeat keeps the note whole.
    for (const auto& example : cases)
    {
        const Song song = songWithNote(ratchetNote(0, example.length, example.ratchets));
        const auto notes = copied(song, {}, 0, 3840);
        EXPECT_EQ(spans(notes), example.expected) << example.length << "/" << example.ratchets;
        for (const Note& note : notes)
        {
            // Every copy has one repeat, keeps its swing offset and has its id and regionId
            // cleared.
            EXPECT_EQ(note.ratchets, 1);
            EXPECT_EQ(note.swingOffset, 12);
            EXPECT_TRUE(note.id.empty());
            EXPECT_TRUE(note.regionId.empty());
        }
    }
}

TEST(CompSourceNotes, InvalidRepeatCountRefuses)
{
    // Zero repeats and zero length are both refused with the same message.
    for (const auto& note : { ratchetNote(0, 960, 0), ratchetNote(0, 0, 1) })
    {
        const Song song = songWithNote(note);
        EXPECT_EQ(tests::refusal([&] { (void)copied(song, {}, 0, 3840); }),
                  "A comp source note has an invalid repeat count.");
    }
}

TEST(CompSourceNotes, CutsToTheRangeMovesToTheDestinationAndFixesTheSeed)
{
    Song song = songWithNote(ratchetNote(100, 800, 1));
    Note seeded = ratchetNote(1000, 100, 1);
    seeded.variationSeed = 77;
    song.tracks[0].notes.mutableVector().push_back(seeded);
    // The range 480–1050 is moved to 10000. Note 100–900 keeps 480–900, which becomes 10000–10420;
    // note 1000–1100 keeps 1000–1050, which becomes 10520–10570.
    const auto notes = copied(song, {}, 480, 1050, 10'000);
    EXPECT_EQ(spans(notes), (Spans { { 10'000, 10'420 }, { 10'520, 10'570 } }));
    // A zero seed is replaced by noteSeed of the source note, and the existing seed 77 is kept.
    EXPECT_EQ(notes[0].variationSeed, noteSeed(song, song.tracks[0], song.tracks[0].notes[0]));
    EXPECT_NE(notes[0].variationSeed, 0u);
    EXPECT_EQ(notes[1].variationSeed, 77u);
}

TEST(CompSourceNotes, AllNotesOffInsideARepeatEndsItButNotAtItsEdges)
{
    const Song song = songWithNote(ratchetNote(0, 960, 1));
    // All-notes-off at 500 ends the note there. At the note's own start (0) or end (960, here
    // controller 120) it does not shorten it. A bend event whose value is 123 is not a controller
    // and is ignored.
    EXPECT_EQ(spans(copied(song, { cc(500, 123, 0) }, 0, 3840)), (Spans { { 0, 500 } }));
    EXPECT_EQ(spans(copied(song, { cc(0, 123, 0), cc(960, 120, 0) }, 0, 3840)), (Spans { { 0, 960 } }));
    EXPECT_EQ(spans(copied(song, { ExpressionEvent { 500, 0, 123, true } }, 0, 3840)),
              (Spans { { 0, 960 } }));
}

TEST(CompSourceNotes, SustainedVoiceAtTheSpliceBecomesOneTick)
{
    Note note = ratchetNote(0, 480, 1);
    const Song song = songWithNote(note);
    // Note 0–480 ends before the range 960–1920, but sustain held from 0 to 2000 keeps its voice
    // sounding at the splice. The copy is therefore one tick long at destination 5000, with the
    // swing offset cleared.
    const auto held = copied(song, { cc(0, 64, 127), cc(2000, 64, 0) }, 960, 1920, 5000);
    ASSERT_EQ(spans(held), (Spans { { 5000, 5001 } }));
    EXPECT_EQ(held[0].swingOffset, 0);

    // Released before the segment, cleared by a reset, or not pedal-aware: nothing sounds.
    EXPECT_TRUE(copied(song, { cc(0, 64, 127), cc(700, 64, 0) }, 960, 1920).empty());
    EXPECT_TRUE(copied(song, { cc(0, 64, 127), cc(100, 121, 0) }, 960, 1920).empty());
    EXPECT_TRUE(copied(song, { cc(0, 64, 127), cc(2000, 64, 0) }, 960, 1920, 0, false).empty());
    // A pedal never released holds the voice to the end of the range.
    EXPECT_EQ(spans(copied(song, { cc(0, 64, 64) }, 960, 1920, 960)), (Spans { { 960, 961 } }));
}

TEST(CompSourceNotes, LatchedPedalUnderANoteCrossingTheSpliceRefuses)
{
    // The note starts after the pedal events, so an all-notes-off among them does not end it.
    const Song song = songWithNote(ratchetNote(200, 1720, 1));
    const std::string refused =
        "This splice needs unavailable sostenuto or Hold 2 voice state. Choose a released-pedal boundary.";
    const struct
    {
        std::vector<ExpressionEvent> events;
        std::string expected;
    } cases[] = {
        { { cc(0, 66, 1) }, refused },
        { { cc(0, 69, 127) }, refused },
        { { cc(0, 66, 1), cc(100, 123, 0) }, refused },
        { { cc(0, 66, 1), cc(100, 121, 0) }, "accepted" },
        { { cc(0, 66, 1), cc(100, 66, 0) }, "accepted" },
        { { cc(960, 66, 127) }, "accepted" },
    };
    // Note 200–1920 crosses the splice at 960. Sostenuto (66) or Hold 2 (69) latched before it
    // refuses, even after an all-notes-off at 100. A reset (121) or a release of 66 before the
    // splice is accepted, and so is a press made only at 960.
    for (const auto& example : cases)
        EXPECT_EQ(tests::refusal([&] { (void)copied(song, example.events, 960, 1920); }), example.expected)
            << example.events.size();
    // A note starting at the splice needs no earlier voice state.
    const Song starting = songWithNote(ratchetNote(960, 480, 1));
    EXPECT_EQ(tests::refusal([&] { (void)copied(starting, { cc(0, 66, 1) }, 960, 1920); }), "accepted");
}

TEST(CompSourceNotes, ClipFilterAndNoteLimit)
{
    Song song = songWithNote(ratchetNote(0, 480, 1));
    Note other = ratchetNote(0, 480, 1);
    other.regionId = "clip-b";
    song.tracks[0].notes.mutableVector().push_back(other);
    std::vector<Note> out;
    // Only the note whose regionId matches "clip-b" is copied.
    copyCompSourceNotes(song, song.tracks[0], {}, 0, 3840, 0, out, "clip-b", false);
    EXPECT_EQ(out.size(), 1u);

    // With limit-1 entries already in out, one more note fits exactly; the cap counts existing
    // entries, so the next call refuses.
    out.assign(compEventLimit - 1, Note {});
    copyCompSourceNotes(song, song.tracks[0], {}, 0, 3840, 0, out, "clip-a", false);
    EXPECT_EQ(out.size(), compEventLimit);
    EXPECT_EQ(
        tests::refusal([&] { copyCompSourceNotes(song, song.tracks[0], {}, 0, 3840, 0, out, {}, false); }),
        "Comp notes exceed the project event limit.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
