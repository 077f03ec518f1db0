/*
 * Tests note expansion and collection for MIDI export on small songs built with the shared export
 * helpers. expandTrackNotesForMidi turns repeats and chance into plain notes cut at the
 * arrangement end, follows step-row mute and solo, and caps the total. collectTrackExportNotes
 * clips notes to a selection and sorts them. requireNoNestedSamePitchNotes refuses same-pitch
 * overlaps that MIDI note-off order cannot keep. Results are compared as compact text, so each
 * case is one string.
 */
#include "delivery/midi/MidiExportNotes.h"

#include "MidiExportTestSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// Renders notes as start+length:pitch separated by spaces. A trailing ! marks a note whose
// probability is not 1 or whose repeat count is not 1, so an expansion that left either behind
// shows up in the string.
std::string listed(const std::vector<Note>& notes)
{
    std::string text;
    for (const auto& note : notes)
    {
        text += text.empty() ? "" : " ";
        text +=
            std::to_string(note.start) + "+" + std::to_string(note.length) + ":" + std::to_string(note.pitch);
        if (note.probability != 1.0f || note.ratchets != 1)
            text += "!";
    }
    return text;
}

// Builds a pitch 60 note with the given repeat count, probability and variation seed.
Note chanceNote(std::int64_t start, std::int64_t length, std::int32_t repeats, float probability,
                std::uint32_t seed = 0)
{
    auto note = exportNote(start, length, 60);
    note.ratchets = repeats;
    note.probability = probability;
    note.variationSeed = seed;
    return note;
}

// Expands one note on a track of an 8-bar song (arrangement end 30,720).
std::string expandOne(const Note& note)
{
    const auto song = exportSong({ midiTrack("Keys", 0, { note }) });
    // Validation errors arrive as std::invalid_argument and are folded into the result string, so
    // refusals sit in the same table as outputs. Other exception types escape and fail the test.
    try
    {
        return listed(expandTrackNotesForMidi(song, song.tracks[0]));
    }
    catch (const std::invalid_argument& error)
    {
        return std::string("refused: ") + error.what();
    }
}

TEST(MidiExportNotes, ExpandsRepeatsChanceAndTheArrangementEnd)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::string invalid = "refused: Invalid note probability or repeat count.";
    struct Case
    {
        const char* name;
        Note note;
        std::string notes;
    };
    // Worked cases: 10 ticks in three repeats give 3, 3 and 4, with the remainder going to the
    // last repeat. 2 ticks in four repeats give only two 1-tick repeats. A note from 30,710
    // lasting 40 ticks is first cut to 10 at 30,720 and then split into 5 and 5. The seed
    // 0x80000000 is half of 2^32, so probabilities 0.6 and 0.4 fall on either side of it. Both 0
    // and 33 repeats are refused.
    const Case cases[] = {
        { "three repeats of 10 ticks", chanceNote(100, 10, 3, 1.0f), "100+3:60 103+3:60 106+4:60" },
        { "four repeats of 2 ticks", chanceNote(100, 2, 4, 1.0f), "100+1:60 101+1:60" },
        { "cut at the arrangement end", chanceNote(30715, 20, 1, 1.0f), "30715+5:60" },
        { "repeats share the cut length", chanceNote(30710, 40, 2, 1.0f), "30710+5:60 30715+5:60" },
        { "starting at the end", chanceNote(30720, 20, 1, 1.0f), "" },
        { "probability 0 never sounds", chanceNote(0, 10, 1, 0.0f, 1), "" },
        { "probability 1 always sounds", chanceNote(0, 10, 1, 1.0f, 0xFFFFFFFFu), "0+10:60" },
        { "a seed below the probability", chanceNote(0, 10, 1, 0.6f, 0x80000000u), "0+10:60" },
        { "a seed above the probability", chanceNote(0, 10, 1, 0.4f, 0x80000000u), "" },
        { "a silent note before the song", chanceNote(-10, 10, 1, 0.0f, 1), "" },
        { "a sounding note before the song", chanceNote(-10, 10, 1, 1.0f),
          "refused: Note starts before the song." },
        { "NaN probability", chanceNote(0, 10, 1, nan), invalid },
        { "probability above 1", chanceNote(0, 10, 1, 1.5f), invalid },
        { "negative probability", chanceNote(0, 10, 1, -0.1f), invalid },
        { "33 repeats", chanceNote(0, 100, 33, 1.0f), invalid },
        { "no repeat", chanceNote(0, 100, 0, 1.0f), invalid },
        { "zero length", chanceNote(0, 0, 1, 1.0f), invalid },
        { "pitch 128, even when silent",
          []
          {
              // Probability 0 with seed 1 would be silent, so this refusal shows that pitch is
              // checked before chance. A silent note before tick 0, by contrast, is dropped
              // without refusal.
              auto note = chanceNote(0, 10, 1, 0.0f, 1);
              note.pitch = 128;
              return note;
          }(),
          "refused: Invalid note pitch." },
        { "pitch -1",
          []
          {
              auto note = chanceNote(0, 10, 1, 1.0f);
              note.pitch = -1;
              return note;
          }(),
          "refused: Invalid note pitch." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(expandOne(item.note), item.notes) << item.name;
}

// Pitches 36, 38 and 42 share one start. Muting row 38 drops only that pitch, and once row 42 is
// soloed every other row is silenced, including 36, which has no row flags set.
TEST(MidiExportNotes, FollowsMutedAndSoloedStepRows)
{
    auto track =
        midiTrack("Drums", 9, { exportNote(0, 10, 36), exportNote(0, 10, 38), exportNote(0, 10, 42) });
    track.stepRows[38].muted = true;
    auto song = exportSong({ track });
    EXPECT_EQ(listed(expandTrackNotesForMidi(song, song.tracks[0])), "0+10:36 0+10:42");
    song.tracks[0].stepRows[42].solo = true;
    EXPECT_EQ(listed(expandTrackNotesForMidi(song, song.tracks[0])), "0+10:42");
}

TEST(MidiExportNotes, RefusesMoreThanAMillionExpandedNotes)
{
    // 31,250 notes times 32 repeats is exactly 1,000,000, which is still allowed. The single extra
    // note below raises the total to 1,000,001.
    std::vector<Note> notes(31'250, chanceNote(0, 960, 32, 1.0f));
    auto song = exportSong({ midiTrack("Keys", 0, notes) });
    EXPECT_EQ(expandTrackNotesForMidi(song, song.tracks[0]).size(), 1'000'000u);
    song.tracks[0].notes.push_back(chanceNote(0, 960, 1, 1.0f));
    // The cap is reported as a std::runtime_error, not as the invalid_argument of per-note
    // validation.
    try
    {
        (void)expandTrackNotesForMidi(song, song.tracks[0]);
        ADD_FAILURE() << "accepted";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Expanded repeats exceed one million MIDI notes. Export a smaller range.");
    }
}

TEST(MidiExportNotes, ClipsToTheRangeAndOrdersByStartPitchAndLength)
{
    const auto song =
        exportSong({ midiTrack("Keys", 0,
                               { exportNote(0, 960, 60), exportNote(1920, 100, 60), exportNote(1800, 600, 62),
                                 exportNote(480, 960, 64), exportNote(1000, 200, 61),
                                 exportNote(1000, 100, 61), exportNote(900, 100, 59) }) });
    // The selection {-1, 960, 1920, false} covers the whole song from 960 to 1920 without
    // rebasing, so starts stay absolute. Note 0+960 ends at 960 and note 1920+100 starts at 1920,
    // so both drop out. 480+960 becomes 960+480, 900+100 becomes 960+40, and 1800+600 is cut to
    // 120. Ties at 960 sort by pitch (59 before 64), and ties at 1000 sort by length (100 before
    // 200).
    EXPECT_EQ(listed(collectTrackExportNotes(song, song.tracks[0], { -1, 960, 1920, false })),
              "960+40:59 960+480:64 1000+100:61 1000+200:61 1800+120:62");
}

TEST(MidiExportNotes, RefusesNestedNotesOfOnePitch)
{
    const std::string nested =
        "Nested notes of the same pitch in Keys cannot preserve their durations in MIDI's "
        "first-in, first-out note-off order. Move or shorten the nested notes before MIDI "
        "export.";
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        std::string outcome;
    };
    // Only a same-pitch note that starts after another and ends before it counts as nested. Equal
    // starts and later ends are accepted.
    const Case cases[] = {
        { "nested", { exportNote(0, 960, 60), exportNote(480, 240, 60) }, nested },
        { "overlapping but ending later", { exportNote(0, 960, 60), exportNote(480, 960, 60) }, "accepted" },
        { "equal starts", { exportNote(0, 960, 60), exportNote(0, 480, 60) }, "accepted" },
        { "other pitches inside", { exportNote(0, 960, 60), exportNote(480, 240, 61) }, "accepted" },
    };
    for (const auto& item : cases)
    {
        // Drums comes first, so Keys is track 1. The selection loop checks both the whole-song
        // export and a Keys-only export.
        auto song = exportSong({ midiTrack("Drums", 9), midiTrack("Keys", 0, item.notes) });
        for (const auto& selection :
             { MidiExportSelection { -1, 0, 30720, false }, MidiExportSelection { 1, 0, 30720, false } })
        {
            std::string outcome = "accepted";
            try
            {
                requireNoNestedSamePitchNotes(song, selection);
            }
            catch (const std::runtime_error& error)
            {
                outcome = error.what();
            }
            EXPECT_EQ(outcome, item.outcome) << item.name;
        }
        // A one-track export of another track does not look at these notes.
        EXPECT_NO_THROW(requireNoNestedSamePitchNotes(song, { 0, 0, 30720, false })) << item.name;
        // Nor does a range that leaves the outer note's start out of the clipped notes' nesting.
        EXPECT_NO_THROW(requireNoNestedSamePitchNotes(song, { -1, 720, 30720, false })) << item.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
