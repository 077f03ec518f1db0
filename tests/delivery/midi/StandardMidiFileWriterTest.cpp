/*
 * Checks the Standard MIDI File that buildStandardMidiFile produces by turning each result back
 * into a text listing. listMidiFile gives a header of format, chunk count and ticks per quarter,
 * then one line per event as "tick: hex bytes". The tests cover the conductor chunk and the
 * per-track chunks, the choice of tracks and ranges and the refusals. They also cover meter and
 * key statements, pedal releases at the range end, controller chasing, rebasing a section to tick
 * 0 and port events when channels were reassigned.
 */
#include "delivery/midi/StandardMidiFileWriter.h"

#include "MidiExportTestSongs.h"
#include "MidiFileListing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;
using Lines = std::vector<std::string>;

// Builds the file for the song and selection, then lists it, so each test compares text instead of
// raw bytes.
MidiFileListing written(const Song& song, MidiExportSelection selection = {})
{
    return listMidiFile(buildStandardMidiFile(song, selection));
}

ControllerEvent controller(std::int64_t tick, std::int32_t number, std::int32_t value)
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = number;
    event.value = value;
    return event;
}

// Creates a pitch-bend lane aimed at the track, with one hold point per (tick, value) pair. Each
// point id is the lane id plus the tick, so ids stay distinct as long as the ticks are distinct.
AutomationLane bendLane(const std::string& trackId, std::vector<std::pair<std::int64_t, double>> points)
{
    AutomationLane lane;
    lane.id = trackId + "-bend";
    lane.targetId = trackId;
    lane.target = AutomationTarget::pitchBend;
    for (const auto& [tick, value] : points)
    {
        AutomationPoint point;
        point.tick = tick;
        point.value = value;
        point.curve = AutomationCurve::hold;
        point.id = lane.id + std::to_string(tick);
        lane.points.push_back(point);
    }
    return lane;
}

TEST(StandardMidiFileWriter, WritesAConductorAndOneChunkPerMidiTrack)
{
    // The Vocals audio track sits at index 1, between Keys and Bass, to show that it gets no
    // chunk.
    auto song =
        exportSong({ midiTrack("Keys", 0, { exportNote(0, 960, 60, 90), exportNote(960, 480, 60, 80) }),
                     exportAudioTrack("Vocals"), midiTrack("Bass", 1), midiTrack("Pad", 2) },
                   1);
    Section intro;
    intro.name = "Intro";
    song.sections.push_back(intro);

    const auto whole = written(song);
    // Format 1, four chunks (the conductor plus Keys, Bass and Pad, with none for Vocals) and 960
    // ticks per quarter, so the end of track at 3840 is one 4/4 bar.
    EXPECT_EQ(whole.header, "1 4 960");
    ASSERT_EQ(whole.tracks.size(), 4u);
    // The conductor holds the track name (FF 03), time signature (FF 58), key signature (FF 59),
    // tempo (FF 51) and a marker (FF 06) for the Intro section, all at 0, then the end of track
    // (FF 2F) at the range end.
    EXPECT_EQ(whole.tracks[0],
              (Lines { "0: FF 03 04 53 6F 6E 67", "0: FF 58 04 04 02 18 08", "0: FF 59 02 00 01",
                       "0: FF 51 03 07 A1 20", "0: FF 06 05 49 6E 74 72 6F", "3840: FF 2F 00" }));
    // At 960 the note-off comes before the next note-on of its pitch.
    EXPECT_EQ(whole.tracks[1], (Lines { "0: FF 03 04 4B 65 79 73", "0: C0 00", "0: 90 3C 5A", "960: 80 3C 00",
                                        "960: 90 3C 50", "1440: 80 3C 00", "3840: FF 2F 00" }));
    // A track without notes still gets its name, a program change on its own channel (C1 for
    // channel 1) and the end of track.
    EXPECT_EQ(whole.tracks[2], (Lines { "0: FF 03 04 42 61 73 73", "0: C1 00", "3840: FF 2F 00" }));

    // Exports only track index 3, counted over every song track including the audio one, so it is
    // Pad. The range runs from 0 to -1, the song end, with no rebasing, which leaves two chunks.
    const auto one = written(song, { 3, 0, -1, false });
    EXPECT_EQ(one.header, "1 2 960");
    ASSERT_EQ(one.tracks.size(), 2u);
    EXPECT_EQ(one.tracks[1], (Lines { "0: FF 03 03 50 61 64", "0: C2 00", "3840: FF 2F 00" }));
}

TEST(StandardMidiFileWriter, RefusesBadSelectionsAndScales)
{
    auto song = exportSong({ exportAudioTrack("Vocals"),
                             midiTrack("Keys", 0, { exportNote(0, 960, 60), exportNote(480, 240, 60) }) });
    struct Case
    {
        const char* name;
        MidiExportSelection selection;
        const char* message;
    };
    // Index 0 is the audio track, and a range from 10 to 10 holds zero ticks, so both are refused
    // with the texts shown.
    const Case cases[] = {
        { "an audio track",
          { 0, 0, -1, false },
          "Audio tracks contain recorded sound, not MIDI notes. Export WAV to preserve their sound." },
        { "an empty range",
          { -1, 10, 10, false },
          "Export range must lie inside the song and contain at least one tick." },
    };
    for (const auto& item : cases)
    {
        auto selection = item.selection;
        try
        {
            (void)buildStandardMidiFile(song, selection);
            ADD_FAILURE() << item.name;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), item.message) << item.name;
        }
    }
    // No scale has id 42, so even a default selection is refused.
    song.settings.scaleId = 42;
    MidiExportSelection selection;
    try
    {
        (void)buildStandardMidiFile(song, selection);
        ADD_FAILURE() << "an unknown scale";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Choose a supported scale.");
    }
}

TEST(StandardMidiFileWriter, StatesMetersAndTheKey)
{
    struct Case
    {
        const char* name;
        MeterPoint meter;
        std::int32_t key;
        std::int32_t scaleId;
        Lines conductor; // the events after the track name, before the tempo
    };
    // The key byte counts sharps as positive and flats as negative, so F major gives FF (-1). A
    // Dorian scale gets a text event (FF 01) where the other cases have a key signature. The 2+2+3
    // grouping does not change the time-signature bytes, which match those of 4/4.
    const Case cases[] = {
        { "4/4 in A natural minor",
          { 0, 4, 4, {} },
          9,
          1,
          { "0: FF 58 04 04 02 18 08", "0: FF 59 02 00 01" } },
        { "6/8 in F major", { 0, 6, 8, {} }, 5, 0, { "0: FF 58 04 06 03 24 08", "0: FF 59 02 FF 00" } },
        { "3/8 in E-flat minor", { 0, 3, 8, {} }, 3, 1, { "0: FF 58 04 03 03 0C 08", "0: FF 59 02 06 01" } },
        { "7/8 grouped 2+2+3 in D Dorian",
          { 0, 7, 8, { 2, 2, 3 } },
          2,
          4,
          { "0: FF 58 04 07 03 18 08",
            "0: FF 01 19 51 75 69 6C 6C 76 61 6E 65 20 73 63 61 6C 65 3A 20 44 20 44 6F 72 69 "
            "61 6E" } },
    };
    for (const auto& item : cases)
    {
        auto song = exportSong({ midiTrack("Keys", 0) });
        song.meters = { item.meter };
        song.settings.key = item.key;
        song.settings.scaleId = item.scaleId;
        song.explicitEndTick = 6720;
        const auto conductor = written(song).tracks.at(0);
        ASSERT_EQ(conductor.size(), 5u) << item.name;
        EXPECT_EQ(Lines(conductor.begin() + 1, conductor.begin() + 3), item.conductor) << item.name;
    }
}

TEST(StandardMidiFileWriter, ReleasesHeldPedalsAtTheDeclaredEnd)
{
    auto keys = midiTrack("Keys", 0, { exportNote(2880, 960, 60) });
    // Sustain (64) and hold 2 (69) end up released at the range end, but controller 66, left at
    // 40, gets no release event in either listing.
    keys.controllers = { controller(960, 64, 127), controller(960, 66, 40), controller(1920, 69, 64),
                         controller(3840, 7, 90) };
    const auto song = exportSong({ keys }, 1);
    // The range ends at the arrangement end: the value at 3,840 is exported, then the releases,
    // then the note-off.
    EXPECT_EQ(written(song).tracks.at(1),
              (Lines { "0: FF 03 04 4B 65 79 73", "0: C0 00", "960: B0 40 7F", "960: B0 42 28",
                       "1920: B0 45 40", "2880: 90 3C 64", "3840: B0 07 5A", "3840: B0 40 00",
                       "3840: B0 45 00", "3840: 80 3C 00", "3840: FF 2F 00" }));
    // A range that ends earlier leaves out the values at its end.
    EXPECT_EQ(written(song, { -1, 0, 1920, false }).tracks.at(1),
              (Lines { "0: FF 03 04 4B 65 79 73", "0: C0 00", "960: B0 40 7F", "960: B0 42 28",
                       "1920: B0 40 00", "1920: FF 2F 00" }));
}

TEST(StandardMidiFileWriter, ChasesEarlierControllersToTheRangeStart)
{
    auto keys = midiTrack("Keys", 0, { exportNote(1000, 100, 60) });
    // Controllers 7 and 10 fall before the range start at 960. Controller 11 has one value at 960
    // and one inside the range.
    keys.controllers = { controller(100, 7, 50), controller(200, 7, 60), controller(300, 10, 0),
                         controller(960, 11, 100), controller(1200, 11, 90) };
    auto song = exportSong({ keys }, 1);
    // The bend lane moves to -1 and then +1 before the range, and back to 0 at 1100, which is
    // inside it.
    song.automationLanes.push_back(bendLane("Keys", { { 150, -1.0 }, { 250, 1.0 }, { 1100, 0.0 } }));
    // Both earlier values of controller 7 (50, then 60) are restated at 960 in order, but only the
    // last bend (+1, E0 7F 7F) is. The bend back to 0 (E0 00 40) lands at 1100 together with the
    // note-off of the note from 1000 to 1100.
    EXPECT_EQ(written(song, { -1, 960, 1920, false }).tracks.at(1),
              (Lines { "0: FF 03 04 4B 65 79 73", "0: C0 00", "960: B0 07 32", "960: B0 07 3C",
                       "960: B0 0A 00", "960: E0 7F 7F", "960: B0 0B 64", "1000: 90 3C 64", "1100: E0 00 40",
                       "1100: 80 3C 00", "1200: B0 0B 5A", "1920: FF 2F 00" }));
}

TEST(StandardMidiFileWriter, RebasesASectionExportToItsStart)
{
    // The note at 7000 starts before the section range and is left out. The one at 8000 falls
    // inside it.
    auto song = exportSong({ midiTrack("Keys", 0, { exportNote(7000, 100, 59), exportNote(8000, 480, 60) }),
                             midiTrack("Empty", 1) },
                           8);
    song.meters = { { 0, 4, 4, {} }, { 7680, 3, 4, {} } };
    song.tempos = { TempoPoint { 0, 100.0 }, TempoPoint { 3840, 150.0 } };
    Section verse;
    verse.name = "Verse";
    // Start bar 2 is tick 7680, two 4/4 bars of 3840 ticks. That is where the 3/4 meter begins and
    // where the rebased range starts.
    verse.startBar = 2;
    song.sections.push_back(verse);

    // Rebasing shifts every event by -7680, so the note at 8000 starts at 320 and ends at 800. The
    // conductor states the 3/4 meter and the 150 BPM tempo in force at 7680, all at 0 (60,000,000
    // / 150 = 400,000 µs = 06 1A 80).
    const auto listing = written(song, { -1, 7680, 15360, true });
    EXPECT_EQ(listing.tracks.at(0),
              (Lines { "0: FF 03 04 53 6F 6E 67", "0: FF 58 04 03 02 18 08", "0: FF 59 02 00 01",
                       "0: FF 51 03 06 1A 80", "0: FF 06 05 56 65 72 73 65", "7680: FF 2F 00" }));
    EXPECT_EQ(listing.tracks.at(1), (Lines { "0: FF 03 04 4B 65 79 73", "0: C0 00", "320: 90 3C 64",
                                             "800: 80 3C 00", "7680: FF 2F 00" }));
    EXPECT_EQ(listing.tracks.at(2), (Lines { "0: FF 03 05 45 6D 70 74 79", "0: C1 00", "7680: FF 2F 00" }));

    // Without rebasing the same section keeps song time: the conductor restates the meter in
    // force and the tempo map from 0.
    const auto kept = written(song, { -1, 7680, 15360, false });
    // Without rebasing, the events keep song ticks and the end of track falls at the range end of
    // 15360.
    EXPECT_EQ(kept.tracks.at(1), (Lines { "0: FF 03 04 4B 65 79 73", "0: C0 00", "8000: 90 3C 64",
                                          "8480: 80 3C 00", "15360: FF 2F 00" }));
    EXPECT_EQ(kept.tracks.at(0),
              (Lines { "0: FF 03 04 53 6F 6E 67", "0: FF 58 04 04 02 18 08", "0: FF 59 02 00 01",
                       "0: FF 51 03 09 27 C0", "3840: FF 51 03 06 1A 80", "7680: FF 58 04 03 02 18 08",
                       "7680: FF 06 05 56 65 72 73 65", "15360: FF 2F 00" }));
}

TEST(StandardMidiFileWriter, StatesPortsWhenChannelsWereReassigned)
{
    // Both tracks ask for channel 0, so the writer moves B to channel 1.
    auto song = exportSong(
        { midiTrack("A", 0, { exportNote(0, 10, 60) }), midiTrack("B", 0, { exportNote(0, 10, 60) }) }, 1);
    const auto listing = written(song);
    EXPECT_EQ(listing.tracks.at(1), (Lines { "0: FF 03 01 41", "0: FF 21 01 00", "0: C0 00", "0: 90 3C 64",
                                             "10: 80 3C 00", "3840: FF 2F 00" }));
    // B's events use channel 1 (C1, 91, 81), and each track states port 0 with an FF 21 event
    // after its name.
    EXPECT_EQ(listing.tracks.at(2), (Lines { "0: FF 03 01 42", "0: FF 21 01 00", "0: C1 00", "0: 91 3C 64",
                                             "10: 81 3C 00", "3840: FF 2F 00" }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
