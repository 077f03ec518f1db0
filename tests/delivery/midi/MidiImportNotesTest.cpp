/*
 * Checks how the importer pairs note-ons with note-offs, converts source ticks to 960 PPQ, and
 * which note warnings it adds. notesOf renders the first track's notes as
 * "start-end:pitchvvelocity". Each case compares that text and requires each of the three note
 * warnings to appear exactly when it is listed. A second test checks the per-track end ticks and
 * the overall end tick.
 */
#include "MidiFileBytes.h"
#include "MidiImportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// start-end:pitch of every note of the first track, in the track's order.
std::string notesOf(const ImportedMidi& imported)
{
    std::string text;
    // An import with no tracks renders as empty text.
    if (imported.tracks.empty())
        return text;
    for (const auto& note : imported.tracks[0].notes)
    {
        if (!text.empty())
            text += " ";
        text += std::to_string(note.start) + "-" + std::to_string(note.start + note.length) + ":" +
                std::to_string(note.pitch) + "v" + std::to_string(note.velocity);
    }
    return text;
}

const std::string overlapMessage = "Overlapping same-pitch notes were preserved. Receiving instruments may "
                                   "interpret retriggers differently.";
const std::string zeroLengthMessage = "Zero-length notes were expanded to one internal tick.";
const std::string unclosedMessage = "Unclosed notes were ended at the source track's declared end.";

TEST(MidiImportNotes, PairsNotesAndConvertsTheirTimes)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> events;
        std::uint32_t endDelta;
        int division;
        const char* notes;
        std::vector<std::string> messages;
    };
    // Worked times: at division 96, delta 5 becomes 50 and the zero-length note becomes 50-51. At
    // 3840, one tick is 0.25 and rounds to 0. At 1920, tick 1 is 0.5, which rounds up to 1, and
    // tick 3 is 1.5, which rounds up to 2. In the sorted case, the two pitch-64 notes keep their
    // input order.
    const Case cases[] = {
        { "same-pitch notes pair first in, first out",
          { noteOn(0, 0, 60, 10), noteOn(480, 0, 60, 20), noteOff(480, 0, 60), noteOff(480, 0, 60) },
          0,
          960,
          "0-960:60v10 480-1440:60v20",
          { overlapMessage } },
        { "a note-on of velocity 0 ends a note",
          { noteOn(0, 0, 60, 10), noteOn(240, 0, 60, 0) },
          0,
          960,
          "0-240:60v10",
          {} },
        { "a zero-length note at division 96 lasts one tick",
          { noteOn(5, 0, 60, 10), noteOff(0, 0, 60) },
          0,
          96,
          "50-51:60v10",
          { zeroLengthMessage, "Source timing was rounded from 96 PPQ to 960 PPQ." } },
        { "a note that rounding makes zero-length",
          { noteOn(0, 0, 60, 10), noteOff(1, 0, 60) },
          0,
          3840,
          "0-1:60v10",
          { zeroLengthMessage } },
        { "halves round up", { noteOn(1, 0, 60, 10), noteOff(2, 0, 60) }, 0, 1920, "1-2:60v10", {} },
        { "a note open at End of Track ends there",
          { noteOn(0, 0, 60, 10), noteOn(0, 0, 62, 11) },
          1920,
          960,
          "0-1920:60v10 0-1920:62v11",
          { unclosedMessage } },
        { "sorted by start, then pitch, stable otherwise",
          { noteOn(0, 0, 70, 1), noteOn(0, 0, 64, 2), noteOn(0, 0, 64, 3), noteOn(480, 0, 50, 4),
            noteOff(20, 0, 50), noteOff(0, 0, 64), noteOff(100, 0, 64), noteOff(0, 0, 70) },
          0,
          960,
          "0-500:64v2 0-600:64v3 0-600:70v1 480-500:50v4",
          { overlapMessage } },
    };
    for (const auto& item : cases)
    {
        const auto imported = importMidiBytes(midiFile({ track(item.events, item.endDelta) }, item.division));
        EXPECT_EQ(notesOf(imported), item.notes) << item.name;
        for (const auto& message : item.messages)
            EXPECT_TRUE(hasMessage(imported, message)) << item.name << ": " << message;
        // Unlisted warnings must be absent, so this loop checks both presence and absence.
        for (const auto* other : { &overlapMessage, &zeroLengthMessage, &unclosedMessage })
        {
            const bool expected =
                std::find(item.messages.begin(), item.messages.end(), *other) != item.messages.end();
            EXPECT_EQ(hasMessage(imported, *other), expected) << item.name << ": " << *other;
        }
    }
}

TEST(MidiImportNotes, TrackEndsCoverTheirNotesAndTheChunkEnd)
{
    // The first chunk's End of Track lies beyond its notes; the second's note runs past its
    // own End of Track only through the one-tick expansion.
    const auto imported = importMidiBytes(midiFile({ track({ noteOn(0, 0, 60), noteOff(480, 0, 60) }, 3360),
                                                     track({ noteOn(7680, 1, 60), noteOff(0, 1, 60) }) }));
    ASSERT_EQ(imported.tracks.size(), 2u);
    // The first chunk's note ends at 480, and its End of Track 3360 later puts the track end at
    // 3840.
    EXPECT_EQ(imported.trackEndTicks.at("import-1-ch1"), 3840);
    // The zero-length note at 7680 expands to 7681, one tick past its End of Track, so the track
    // end grows to cover it.
    EXPECT_EQ(imported.trackEndTicks.at("import-2-ch2"), 7681);
    // endTick is the latest of the track ends.
    EXPECT_EQ(imported.endTick, 7681);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
