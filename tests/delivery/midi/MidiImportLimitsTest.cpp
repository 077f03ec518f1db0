/*
 * Checks the importer's limits at their exact boundaries: a timeline of 115,200,000 ticks (120,000
 * quarters of 960), meters of 1–64, 64 tracks, 65,536 tempo or meter events, two million events
 * and one million items. Each case builds a file with the byte helpers and compares the
 * importFailure result. The result is the refusal message, or "accepted" when the file imports.
 */
#include "MidiFileBytes.h"
#include "MidiImportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

// A 960-tick note on channel 0, added to files so that they yield a track.
const std::string aNote = noteOn(0, 0, 60) + noteOff(960, 0, 60);

std::string repeated(const std::string& piece, std::size_t count)
{
    std::string out;
    // Reserves once, because the strings built here reach millions of bytes.
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(MidiImportLimits, RefusesTimesBeyondTheTimeline)
{
    struct Case
    {
        const char* name;
        std::string file;
        const char* message;
    };
    // aNote ends at 960, so an End of Track delta of 115,200,001 - 960 lands one tick past the
    // limit. A zero-length note at 115,200,000 would end at 115,200,001 once expanded to one tick.
    // At division 1 each source tick becomes 960, so 279,621 becomes 268,436,160. Meter
    // denominators are powers of two, so 7 means 128 and 6 means 64.
    const Case cases[] = {
        { "End of Track one tick past 120,000 quarter notes",
          midiFile({ track({ aNote }, 115'200'001 - 960) }),
          "Imported MIDI exceeds the supported 120,000-quarter-note timeline length." },
        { "End of Track at 120,000 quarter notes", midiFile({ track({ aNote }, 115'200'000 - 960) }),
          "accepted" },
        { "a zero-length note at the last tick",
          midiFile({ track({ noteOn(115'200'000, 0, 60), noteOff(0, 0, 60) }) }),
          "Imported MIDI notes exceed the supported 120,000-quarter-note timeline length." },
        { "a one-tick note ending at the last tick",
          midiFile({ track({ noteOn(115'199'999, 0, 60), noteOff(1, 0, 60) }) }), "accepted" },
        { "a time the division cannot place",
          midiFile({ track({ noteOn(0, 0, 60), noteOff(279'621, 0, 60) }) }, 1),
          "Imported MIDI exceeds the supported timeline length." },
        { "meter numerator 0", midiFile({ track({ meta(0, 0x58, bytes({ 0, 2, 24, 8 })), aNote }) }),
          "MIDI meter exceeds the supported 1–64 numerator/denominator range." },
        { "meter numerator 65", midiFile({ track({ meta(0, 0x58, bytes({ 65, 2, 24, 8 })), aNote }) }),
          "MIDI meter exceeds the supported 1–64 numerator/denominator range." },
        { "meter denominator 128", midiFile({ track({ meta(0, 0x58, bytes({ 4, 7, 24, 8 })), aNote }) }),
          "MIDI meter exceeds the supported 1–64 numerator/denominator range." },
        { "meter 64/64", midiFile({ track({ meta(0, 0x58, bytes({ 64, 6, 24, 8 })), aNote }) }), "accepted" },
    };
    for (const auto& item : cases)
        EXPECT_EQ(importFailure(item.file), item.message) << item.name;
}

TEST(MidiImportLimits, RefusesTheSixtyFifthTrack)
{
    // 64 chunks with a note give 64 tracks, the maximum.
    std::vector<std::string> chunks(64, track({ aNote }));
    EXPECT_EQ(importMidiBytes(midiFile(chunks)).tracks.size(), 64u);
    // A chunk that yields no track does not count.
    chunks.push_back(track({ tempo(0, 500'000) }));
    EXPECT_EQ(importFailure(midiFile(chunks)), "accepted");
    chunks.push_back(track({ aNote }));
    EXPECT_EQ(importFailure(midiFile(chunks)), "Imported MIDI exceeds the 64-track project limit.");
}

TEST(MidiImportLimits, CountsTempoAndMeterEvents)
{
    // Delta 1, so each repeat falls one tick after the previous one.
    const auto tempoEvent = tempo(1, 500'000);
    const auto meterEvent = meta(1, 0x58, bytes({ 3, 2, 24, 8 }));
    struct Case
    {
        const char* name;
        std::string events;
        const char* message;
    };
    // A tempo at tick 0 is counted within the 65,536. Without one, the initial tempo counts too,
    // so 65,536 later tempo events are one too many.
    const Case cases[] = {
        { "65,536 tempo events with one at tick 0", tempo(0, 500'000) + repeated(tempoEvent, 65'535),
          "accepted" },
        { "65,537 tempo events", tempo(0, 500'000) + repeated(tempoEvent, 65'536),
          "Imported MIDI exceeds 65,536 tempo events." },
        { "65,536 tempo events after the initial tempo", repeated(tempoEvent, 65'536),
          "Imported MIDI exceeds 65,536 tempo events including its initial tempo." },
        { "65,536 meter events", repeated(meterEvent, 65'536), "accepted" },
        { "65,537 meter events", repeated(meterEvent, 65'537), "Imported MIDI exceeds 65,536 meter events." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(importFailure(midiFile({ chunk("MTrk", item.events + aNote + endOfTrack()) })),
                  item.message)
            << item.name;
}

TEST(MidiImportLimits, CountsEventsAndItems)
{
    // Unmatched note-offs are events but not items; controllers and bends are both.
    const auto unmatched = bytes({ 0x00, 0x3D, 0x00 });
    // The file holds aNote's on and off, one explicit note-off for pitch 61, offs - 1
    // running-status note-offs with no open note, and End of Track. That makes offs + 3 events, so
    // 1,999,997 gives exactly two million.
    const auto eventFile = [&](std::size_t offs)
    {
        // note on, note off, the running-status note-offs, End of Track
        return midiFile({ chunk("MTrk", aNote + bytes({ 0x00, 0x80, 0x3D, 0x00 }) +
                                            repeated(unmatched, offs - 1) + endOfTrack()) });
    };
    EXPECT_EQ(importFailure(eventFile(1'999'997)), "accepted");
    EXPECT_EQ(importFailure(eventFile(1'999'998)), "Imported MIDI exceeds two million events.");

    // One explicit control change plus 999,999 under running status makes exactly one million
    // items.
    const auto controllers =
        bytes({ 0x00, 0xB0, 0x07, 0x64 }) + repeated(bytes({ 0x00, 0x07, 0x64 }), 999'999);
    EXPECT_EQ(importFailure(midiFile({ chunk("MTrk", controllers + endOfTrack()) })), "accepted");
    struct Case
    {
        const char* name;
        std::string last;
        const char* message;
    };
    // Any further item is refused, an open note included; the message mentions pitch bends only
    // when the extra item is a bend.
    const Case cases[] = {
        { "a controller", event(0, { 0xB0, 1, 1 }),
          "Imported MIDI exceeds one million notes and controller events." },
        { "a note", aNote, "Imported MIDI exceeds one million notes and controller events." },
        { "an open note", noteOn(0, 0, 60),
          "Imported MIDI exceeds one million notes and controller events." },
        { "a pitch bend", event(0, { 0xE0, 0, 64 }),
          "Imported MIDI exceeds one million notes, controllers and pitch-bend events." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(importFailure(midiFile({ chunk("MTrk", controllers + item.last + endOfTrack()) })),
                  item.message)
            << item.name;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
