/*
 * Tests the note edit functions: quantizeNoteStarts, validateNoteReplacement,
 * noteTouchesLockedSection and sortNotesByStartAndPitch. Each test builds a song with noteSong,
 * whose track 0 holds the notes directly, and passes the edit to refusalOf. The result is compared
 * with the expected refusal message, and an empty string means the edit was accepted. A
 * replacement gives indices into track 0's notes plus a parallel vector of new notes, and can take
 * a cancellation callback. A randomized test checks the validator against overlapRuleRefuses,
 * which states the same-pitch overlap rule pair by pair.
 */
#include "document/edits/NoteEdits.h"

#include "document/model/Song.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::patternNote;
using test::refusalOf;

// The shared text of every overlap refusal; it names "Keys" because noteSong gives track 0 that
// name.
const std::string overlapRefusal = "This edit overlaps another note of the same pitch in Keys. Move, shorten "
                                   "or remove the conflicting note first.";

// Builds a note with patternNote and then sets its clip; an empty clip leaves the note outside
// every clip.
Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string clip = {},
          std::string id = {})
{
    auto result = patternNote(start, length, pitch, std::move(id));
    result.regionId = std::move(clip);
    return result;
}

// A 16-bar song whose track "keys" (named "Keys") holds the notes directly.
Song noteSong(std::vector<Note> notes)
{
    auto song = test::patternSong();
    song.tracks[0].id = "keys";
    song.tracks[0].name = "Keys";
    song.tracks[0].notes = std::move(notes);
    return song;
}

// The id comes from the start bar, so bar 8 gives "s8". The section always starts locked, and
// callers unlock it where a test needs that.
Section lockedSection(std::int32_t startBar, std::int32_t bars)
{
    Section section;
    section.id = "s" + std::to_string(startBar);
    section.startBar = startBar;
    section.bars = bars;
    section.locked = true;
    return section;
}

// Validates on track 0 only and returns the refusal text. The default, empty cancellation never
// cancels, as the accepted cases show.
std::string replacing(const Song& song, std::vector<std::int32_t> selection, std::vector<Note> replacement,
                      const NoteEditCancellation& cancelled = {})
{
    return refusalOf([&] { validateNoteReplacement(song, 0, selection, replacement, cancelled); });
}

TEST(NoteEdits, QuantizeRoundsToTheNearestGridLineHalfWayUp)
{
    auto song = noteSong({ note(119, 10, 60), note(120, 10, 61), note(359, 10, 62), note(360, 10, 63) });
    // The range covers the whole arrangement, so every note may move.
    quantizeNoteStarts(song, 0, 0, arrangementEndTick(song), 240);
    std::vector<std::pair<std::int64_t, std::int32_t>> placed;
    for (const auto& n : song.tracks[0].notes)
        placed.emplace_back(n.start, n.pitch);
    EXPECT_EQ(placed, (std::vector<std::pair<std::int64_t, std::int32_t>> {
                          { 0, 60 }, { 240, 61 }, { 240, 62 }, { 480, 63 } }))
        << "119 -> 0, 120 -> 240, 359 -> 240, 360 -> 480, sorted by start then pitch";
}

TEST(NoteEdits, QuantizeKeepsNotesInsideTheArrangementAndLeavesProtectedNotes)
{
    // 16 bars of 3,840 ticks end at tick 61,440.
    const auto end = 16 * 3840;
    // The first note starts at 61,030. On the 960 grid it snaps to 61,440, which would push the
    // whole note past the end. It is therefore held at end - 400 so that it ends exactly at the
    // end.
    auto song = noteSong(
        { note(end - 410, 400, 60), note(5, 10, 61), note(3840 + 5, 10, 62), note(2 * 3840 + 5, 10, 63) });
    // Index 1 is the note at tick 5, so it is locked before quantizing.
    song.tracks[0].notes[1].locked = true;
    song.sections = { lockedSection(0, 1), lockedSection(1, 1), lockedSection(2, 14) };
    // Only the bar-1 section stays locked.
    song.sections[0].locked = song.sections[2].locked = false;
    song.sections[1].startTick = 3840; // anchored
    song.sections[1].lengthTicks = 3840;
    quantizeNoteStarts(song, 0, 0, end, 960);
    const auto& notes = song.tracks[0].notes;
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].start, 5) << "a locked note stays";
    EXPECT_EQ(notes[1].start, 3840 + 5) << "a note in a locked section stays";
    EXPECT_EQ(notes[2].start, 2 * 3840);
    EXPECT_EQ(notes[3].start, end - 400) << "snapped past the end: ends exactly at the end, off the grid";

    // This note starts at 3,740 and snaps to 3,840 on the 960 grid, which is the first tick of the
    // locked bar-1 section.
    auto into = noteSong({ note(3840 - 100, 50, 60) });
    into.sections = song.sections;
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(into, 0, 0, end, 960); }),
              "Quantizing would move a note into a locked section. Use a smaller range or grid.");
}

TEST(NoteEdits, QuantizeChecksItsRangeGridAndTrackFirst)
{
    const auto end = 16 * 3840;
    auto song = noteSong({ note(10, 10, 60) });
    // The range 100..100 is empty and grid 0 is also invalid, but the range is checked first.
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 0, 100, 100, 0); }),
              "Choose a nonempty range inside the arrangement.")
        << "the range before the grid";
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 0, 0, end + 1, 240); }),
              "Choose a nonempty range inside the arrangement.");
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 0, -1, end, 240); }),
              "Choose a nonempty range inside the arrangement.");
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 0, 0, end, 0); }),
              "Quantization grid must be positive and fit the arrangement.");
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 0, 0, end, end + 1); }),
              "Quantization grid must be positive and fit the arrangement.");
    // Track 1 does not exist yet; the audio track added next makes the index valid but not MIDI.
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 1, 0, end, 240); }),
              "Select an existing part before editing.");
    song.tracks.push_back(test::audioTrack("audio"));
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 1, 0, end, 240); }),
              "Select a MIDI part to edit notes.");
    // Track 0 is MIDI and the range and grid are valid, so only the track lock refuses.
    song.tracks[0].locked = true;
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(song, 0, 0, end, 240); }),
              "Unlock this part before quantizing. Individual note and section locks are preserved.");
}

TEST(NoteEdits, QuantizeThatMovesNothingSkipsTheCompositionGate)
{
    // An invalid note outside the range makes the song fail the composition check.
    auto song = noteSong({ note(480, 10, 60), note(8 * 3840, 10, 200) });
    const auto before = song;
    // 480 already lies on the 240 grid, so nothing moves and the song with its pitch-200 note is
    // accepted as it is.
    EXPECT_NO_THROW(quantizeNoteStarts(song, 0, 0, 3840, 240));
    EXPECT_EQ(song, before);
    // 481 snaps to 480, so a note would move and the whole-song check now runs and finds the
    // pitch-200 note.
    song.tracks[0].notes[0].start = 481;
    EXPECT_EQ(
        refusalOf([&] { quantizeNoteStarts(song, 0, 0, 3840, 240); }),
        "The edit was not applied: Keys: a note has invalid pitch, velocity, duration, or song boundaries.");
    EXPECT_EQ(song.tracks[0].notes[0].start, 481) << "a refused quantize changes nothing";

    // An invalid note inside the range is refused by its own pitch check, with a different message
    // from the song check.
    auto invalid = noteSong({ note(481, 10, 200) });
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(invalid, 0, 0, 3840, 240); }),
              "Note pitch must be 0\u2013127 and velocity 1\u2013127.")
        << "an invalid note in the range stops the quantize";
}

TEST(NoteEdits, QuantizeMayKeepButNotGrowAnOverlap)
{
    // 0-480 and 360-840 overlap by 120; snapping the second to 480 removes the overlap.
    auto song = noteSong({ note(0, 480, 60), note(361, 480, 60) });
    // 361 snaps to 480, because it is 119 from 480 and 121 from 240. The overlap with 0-480 drops
    // to zero.
    quantizeNoteStarts(song, 0, 0, 3840, 240);
    EXPECT_EQ(song.tracks[0].notes[1].start, 480);

    // 0-600 and 481-..: snapping to 480 makes the overlap 120 from 119.
    auto grows = noteSong({ note(0, 600, 60), note(481, 480, 60) });
    EXPECT_EQ(refusalOf([&] { quantizeNoteStarts(grows, 0, 0, 3840, 240); }), overlapRefusal);
}

TEST(NoteEdits, OverlapsOfOneTwentyTicksMayStayButNotGrow)
{
    const auto song = noteSong({ note(0, 480, 60), note(360, 480, 60) }); // overlap 120
    // 360-600 against 0-480 still overlaps by 120, no more than before.
    EXPECT_EQ(replacing(song, { 1 }, { note(360, 240, 60) }), "") << "still 120";
    EXPECT_EQ(replacing(song, { 1 }, { note(400, 480, 60) }), "") << "shrinks to 80";
    EXPECT_EQ(replacing(song, { 1 }, { note(359, 480, 60) }), overlapRefusal) << "121";
    EXPECT_EQ(replacing(song, { 0 }, { note(1, 480, 60) }), overlapRefusal) << "the other note moved: 121";
    // 1000-1480 and 1200-1680 overlap by 280, more than their earlier 120.
    EXPECT_EQ(replacing(song, { 0, 1 }, { note(1000, 480, 60), note(1200, 480, 60) }), overlapRefusal)
        << "both moved, overlapping by more than they did";
    // 1000-1480 and 1360-1840 overlap by exactly 120.
    EXPECT_EQ(replacing(song, { 0, 1 }, { note(1000, 480, 60), note(1360, 480, 60) }), "")
        << "both moved together";
    EXPECT_EQ(replacing(song, { 1 }, { note(360, 480, 61) }), "") << "another pitch";

    const auto apart = noteSong({ note(0, 480, 60), note(960, 480, 60) });
    // 480-960 ends where 0-480 begins: the overlap length is zero.
    EXPECT_EQ(replacing(apart, { 1 }, { note(480, 480, 60) }), "") << "touching is no overlap";
    EXPECT_EQ(replacing(apart, { 1 }, { note(479, 480, 60) }), overlapRefusal);
    EXPECT_EQ(replacing(apart, { 1 }, { note(960, 480, 62) }), "");
    const auto otherPitch = noteSong({ note(0, 480, 60), note(960, 480, 62) });
    // Moving the pitch-62 note to 0-480 at pitch 60 overlaps note 0 fully. Its earlier overlap at
    // pitch 62 counts as zero, so the full overlap is new.
    EXPECT_EQ(replacing(otherPitch, { 1 }, { note(0, 480, 60) }), overlapRefusal)
        << "a new pitch brings no earlier overlap along";
}

TEST(NoteEdits, ClipsDecideWhichNotesPlayAgainstEachOther)
{
    const auto song = noteSong({ note(0, 480, 60, "a", "n1"), note(960, 480, 60, "b", "n2"),
                                 note(2000, 480, 60, "", "n3"), note(3000, 480, 60, "a", "n4") });
    EXPECT_EQ(replacing(song, { 1 }, { note(0, 480, 60, "b", "n2") }), "") << "different clips never overlap";
    // 1800-2280 meets n3 at 2000-2480. n3 has no clip, so it is compared with clip b.
    EXPECT_EQ(replacing(song, { 1 }, { note(1800, 480, 60, "b", "n2") }), overlapRefusal)
        << "a note outside every clip plays against all";
    EXPECT_EQ(replacing(song, { 3 }, { note(200, 480, 60, "a", "n4") }), overlapRefusal) << "the same clip";

    // An overlap the notes already had counts only while both keep their id and clip.
    const auto overlapping = noteSong({ note(0, 480, 60, "a", "n1"), note(240, 480, 60, "a", "n2") });
    // 250-730 against 0-480 overlaps by 230, down from 240. The id and clip are kept, so shrinking
    // is allowed.
    EXPECT_EQ(replacing(overlapping, { 1 }, { note(250, 480, 60, "a", "n2") }), "");
    EXPECT_EQ(replacing(overlapping, { 1 }, { note(250, 480, 60, "a", "other") }), overlapRefusal);
    EXPECT_EQ(replacing(overlapping, { 1 }, { note(250, 480, 60, "", "n2") }), overlapRefusal);
    EXPECT_EQ(
        replacing(overlapping, { 0, 1 }, { note(0, 480, 60, "a", "changed"), note(250, 480, 60, "a", "n2") }),
        overlapRefusal)
        << "the other note's identity changed";
    // Only velocity, probability and ratchets changed: no overlap check at all.
    auto louder = overlapping.tracks[0].notes[1];
    louder.velocity = 127;
    louder.probability = 0.5f;
    louder.ratchets = 3;
    // Two identical notes that overlap fully: a velocity-only edit still passes.
    const auto stacked = noteSong({ note(0, 480, 60), note(0, 480, 60) });
    auto quieter = stacked.tracks[0].notes[1];
    quieter.velocity = 1;
    EXPECT_EQ(replacing(overlapping, { 1 }, { louder }), "");
    EXPECT_EQ(replacing(stacked, { 1 }, { quieter }), "");
}

TEST(NoteEdits, ReplacementChecksRunInOrder)
{
    auto song = noteSong({ note(0, 480, 60), note(960, 480, 62) });
    // Bars 8 and 9, ticks 30,720 to 38,400, are locked.
    song.sections = { lockedSection(8, 2) };
    const auto end = 16 * 3840;
    auto locked = song;
    locked.tracks[0].notes[1].locked = true;
    auto lockedTrack = song;
    lockedTrack.tracks[0].locked = true;
    auto inSection = song;
    // Note 1 now starts inside the locked section, so its origin is locked.
    inSection.tracks[0].notes[1].start = 8 * 3840;
    const auto valid = note(100, 480, 62);
    auto quiet = valid;
    quiet.velocity = 0;
    struct Case
    {
        const char* name;
        const Song* song;
        std::vector<std::int32_t> selection;
        std::vector<Note> replacement;
        const char* refusal;
    };
    // Each case fails only the check the table reaches first. The "locked track" case also has an
    // out-of-range index, which shows that the track lock is checked before note lookup.
    const std::vector<Case> cases {
        { "sizes", &song, { 1 }, {}, "The replacement no longer matches the selected notes." },
        { "locked track", &lockedTrack, { 9 }, { valid }, "Unlock this part before editing its notes." },
        { "missing", &song, { 2 }, { valid }, "The selected note no longer exists." },
        { "negative", &song, { -1 }, { valid }, "The selected note no longer exists." },
        { "duplicate", &song, { 1, 1 }, { valid, valid }, "The note selection contains duplicate indices." },
        { "locked note", &locked, { 1 }, { valid }, "This note or its original section is locked." },
        { "locked origin", &inSection, { 1 }, { valid }, "This note or its original section is locked." },
        { "pitch",
          &song,
          { 1 },
          { note(0, 10, 128) },
          "Note pitch must be 0\u2013127 and velocity 1\u2013127." },
        { "velocity", &song, { 1 }, { quiet }, "Note pitch must be 0\u2013127 and velocity 1\u2013127." },
        { "past the end",
          &song,
          { 1 },
          { note(end - 10, 11, 62) },
          "This note would extend outside the arrangement. Move or shorten it first." },
        { "negative start",
          &song,
          { 1 },
          { note(-1, 10, 62) },
          "This note would extend outside the arrangement. Move or shorten it first." },
        { "empty",
          &song,
          { 1 },
          { note(10, 0, 62) },
          "This note would extend outside the arrangement. Move or shorten it first." },
        { "locked destination",
          &song,
          { 1 },
          { note(10 * 3840 - 1, 10, 62) },
          "The note's destination intersects a locked section." },
    };
    // Each case runs on its own song, so one case's refusal cannot affect the next.
    for (const auto& c : cases)
        EXPECT_EQ(replacing(*c.song, c.selection, c.replacement), c.refusal) << c.name;
    // end - 10 + 10 ends exactly at the end, which is allowed; "past the end" used length 11.
    EXPECT_EQ(replacing(song, { 1 }, { note(end - 10, 10, 62) }), "") << "ending exactly at the end";
    // An empty selection with an empty replacement passes on a valid track.
    EXPECT_EQ(replacing(song, {}, {}), "");
    // Even with nothing selected, track index 3 must exist.
    EXPECT_EQ(refusalOf([&] { validateNoteReplacement(song, 3, {}, {}, {}); }),
              "Select an existing part before editing.");
    // 30,719 with length 2 reaches tick 30,720, the section's first tick. With length 1 it ends at
    // 30,720 and does not touch, and tick 38,400 is the section's end, so sections are half-open.
    EXPECT_TRUE(noteTouchesLockedSection(song, note(8 * 3840 - 1, 2, 0)));
    EXPECT_FALSE(noteTouchesLockedSection(song, note(8 * 3840 - 1, 1, 0)));
    EXPECT_FALSE(noteTouchesLockedSection(song, note(10 * 3840, 1, 0)));
}

TEST(NoteEdits, CancellationIsAskedFirstEveryHundredTwentyEightNotesAndLast)
{
    std::vector<Note> notes;
    // Notes 100 ticks apart and 50 long never overlap, so only cancellation can refuse.
    for (int i = 0; i < 300; ++i)
        notes.push_back(note(i * 100, 50, 60));
    const auto song = noteSong(notes);
    std::vector<std::int32_t> selection;
    for (int i = 0; i < 300; ++i)
        selection.push_back(i);
    const auto cancelledOnCall = [&](int call)
    {
        int calls = 0;
        return replacing(song, selection, notes, [&] { return ++calls == call; });
    };
    const std::string cancelled = "Note edit cancelled; the original notes are unchanged.";
    int calls = 0;
    // The callback counts its calls and never cancels. Five calls for 300 notes: one first, one
    // before each of notes 0, 128 and 256, and one last.
    EXPECT_EQ(replacing(song, selection, notes, [&] { return ++calls < 0; }), "");
    EXPECT_EQ(calls, 5) << "first, before notes 0, 128 and 256, last";
    // Cancelling at any of the five calls gives the same message.
    for (int call = 1; call <= 5; ++call)
        EXPECT_EQ(cancelledOnCall(call), cancelled) << call;
    // Track 7 does not exist, but the cancellation message wins.
    EXPECT_EQ(refusalOf([&] { validateNoteReplacement(song, 7, {}, {}, [] { return true; }); }), cancelled)
        << "before the track is looked up";
}

// The overlap rule as stated, moved note by moved note against every other note: what the sweep
// must agree with.
bool overlapRuleRefuses(const Track& track, const std::vector<std::int32_t>& selection,
                        const std::vector<Note>& replacement)
{
    // Maps each track note index to its position in the selection, or -1 when it is not selected.
    // It assumes the indices are valid and distinct.
    std::vector<std::int32_t> inverse(track.notes.size(), -1);
    for (std::size_t k = 0; k < selection.size(); ++k)
        inverse[static_cast<std::size_t>(selection[k])] = static_cast<std::int32_t>(k);
    // Notes can overlap only if they share a clip or either one has none.
    const auto compatible = [](const Note& a, const Note& b)
    { return a.regionId.empty() || b.regionId.empty() || a.regionId == b.regionId; };
    // A positive result is the shared length; touching or apart notes give zero or less.
    const auto overlap = [](const Note& a, const Note& b)
    { return std::min(a.start + a.length, b.start + b.length) - std::max(a.start, b.start); };
    for (std::size_t k = 0; k < selection.size(); ++k)
    {
        const auto i = static_cast<std::size_t>(selection[k]);
        const auto& r = replacement[k];
        const auto& o = track.notes[i];
        // A replacement whose placement and identity equal the original is never checked, as with
        // a velocity-only edit.
        if (r.id == o.id && r.regionId == o.regionId && r.start == o.start && r.length == o.length &&
            r.pitch == o.pitch)
            continue;
        for (std::size_t j = 0; j < track.notes.size(); ++j)
        {
            if (j == i)
                continue;
            // Each other note is taken in its edited form if it was selected, otherwise as it is.
            const auto& c =
                inverse[j] >= 0 ? replacement[static_cast<std::size_t>(inverse[j])] : track.notes[j];
            const auto& oj = track.notes[j];
            if (c.pitch != r.pitch || !compatible(c, r))
                continue;
            const auto now = overlap(c, r);
            if (now <= 0)
                continue;
            // If either note's id or clip changed, any overlap is new and refuses.
            if (r.id != o.id || r.regionId != o.regionId || c.id != oj.id || c.regionId != oj.regionId)
                return true;
            // The earlier overlap counts only when the originals shared pitch and clip
            // compatibility, clamped at zero.
            const auto before =
                oj.pitch == o.pitch && compatible(oj, o) ? std::max<std::int64_t>(overlap(oj, o), 0) : 0;
            if (now > before)
                return true;
        }
    }
    return false;
}

TEST(NoteEdits, TheOverlapSweepAgreesWithThePairwiseRule)
{
    // A fixed seed makes every run see the same 3,000 cases.
    std::mt19937 random(20260911);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> clips { "", "a", "b" };
    const std::vector<std::string> ids { "", "x", "y", "z" };
    int refused = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<Note> notes;
        // 2 to 11 notes with starts 0-390 and lengths 10-300 on three pitches, so overlaps are
        // frequent.
        const auto count = 2 + pick(10);
        for (int n = 0; n < count; ++n)
            notes.push_back(note(pick(40) * 10, 10 + pick(30) * 10, 60 + pick(3),
                                 clips[static_cast<std::size_t>(pick(3))],
                                 ids[static_cast<std::size_t>(pick(4))]));
        const auto song = noteSong(notes);
        std::vector<std::pair<std::int32_t, Note>> edits;
        for (int n = 0; n < count; ++n)
        {
            // About half of the notes are edited, each with one field changed; the default case
            // changes only velocity.
            if (pick(2) == 0)
                continue;
            auto edited = notes[static_cast<std::size_t>(n)];
            switch (pick(6))
            {
                case 0:
                    edited.start = pick(40) * 10;
                    break;
                case 1:
                    edited.length = 10 + pick(30) * 10;
                    break;
                case 2:
                    edited.pitch = 60 + pick(3);
                    break;
                case 3:
                    edited.regionId = clips[static_cast<std::size_t>(pick(3))];
                    break;
                case 4:
                    edited.id = ids[static_cast<std::size_t>(pick(4))];
                    break;
                default:
                    edited.velocity = 1 + pick(127);
                    break;
            }
            edits.emplace_back(n, edited);
        }
        std::shuffle(edits.begin(), edits.end(), random); // selections come in any order
        std::vector<std::int32_t> selection;
        std::vector<Note> replacement;
        for (const auto& [index, edited] : edits)
        {
            selection.push_back(index);
            replacement.push_back(edited);
        }
        const bool expected = overlapRuleRefuses(song.tracks[0], selection, replacement);
        const auto refusal = replacing(song, selection, replacement);
        EXPECT_EQ(refusal, expected ? overlapRefusal : "") << "round " << round;
        refused += expected ? 1 : 0;
    }
    // Between 10% and 90% of rounds must refuse, so that both outcomes are covered.
    EXPECT_GT(refused, 300) << "the cases must exercise the refusal";
    EXPECT_LT(refused, 2700) << "and the acceptance";
}

TEST(NoteEdits, SortingOrdersByStartThenPitchAndKeepsTies)
{
    std::vector<Note> notes { note(10, 1, 62, "", "a"), note(5, 1, 64, "", "b"), note(10, 1, 60, "", "c"),
                              note(10, 1, 62, "", "d") };
    // b at 5 comes first. At 10, pitch 60 (c) precedes 62, and the tied a and d keep their order,
    // giving "bcad".
    sortNotesByStartAndPitch(notes);
    std::string order;
    for (const auto& n : notes)
        order += n.id;
    EXPECT_EQ(order, "bcad");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
