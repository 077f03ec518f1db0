/*
 * Checks how importMidiBytes divides a file into internal tracks and what each track keeps. Tracks
 * come from each chunk's port and channel pairs and are named from chunk number, port, channel and
 * the chunk's last name. A channel gets one program and its controllers, and its pitch bends go to
 * a separate automation lane; events the import leaves out each add a message. namesOf reduces a
 * result to "id name" strings, so a whole track list is compared at once.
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

std::vector<std::string> namesOf(const ImportedMidi& imported)
{
    std::vector<std::string> names;
    for (const auto& track : imported.tracks)
        names.push_back(track.id + " " + track.name);
    return names;
}

TEST(MidiImportTracks, SplitsAFormatZeroFileByChannel)
{
    // The division is 480, so ticks double on import: the note-offs at source tick 480 end at 960.
    // The channel 10 events come first in the chunk, yet the channel 1 track is listed first.
    const auto imported = importMidiBytes(midiFile(
        { track({ noteOn(0, 9, 36), noteOn(0, 0, 60), noteOff(480, 0, 60), noteOff(0, 9, 36) }, 480) }));
    ASSERT_EQ(imported.tracks.size(), 2u);
    const auto& melodic = imported.tracks[0];
    // Ids and names count channels from 1, while midiChannel keeps the zero-based value.
    EXPECT_EQ(melodic.id, "import-1-ch1");
    EXPECT_EQ(melodic.name, "Imported 1 · Ch 1");
    EXPECT_EQ(melodic.role, 5);
    EXPECT_EQ(melodic.midiChannel, 0);
    const auto& drums = imported.tracks[1];
    EXPECT_EQ(drums.id, "import-1-ch10");
    EXPECT_EQ(drums.name, "Imported 1 · Ch 10");
    EXPECT_EQ(drums.role, 2);
    EXPECT_EQ(drums.midiChannel, 9);
    for (const auto& track : imported.tracks)
    {
        EXPECT_TRUE(track.locked);
        EXPECT_EQ(track.program, 0);
        // Compared with a default-constructed Track, so the import leaves gain at its default.
        EXPECT_FLOAT_EQ(track.gain, Track {}.gain);
        ASSERT_EQ(track.notes.size(), 1u);
        EXPECT_TRUE(track.notes[0].locked);
        EXPECT_EQ(imported.trackEndTicks.at(track.id), 960);
    }
    EXPECT_EQ(imported.endTick, 960);
}

TEST(MidiImportTracks, NamesTracksByChunkPortAndChannel)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> tracks;
    };
    // In the first case the conductor chunk has no channel events and makes no track, so the only
    // track carries chunk number 2 and, having one channel, keeps the plain name. Port prefix
    // values show plus one, and events before any port prefix carry no port part.
    const Case cases[] = {
        { "a chunk with one channel keeps its name",
          { track({ trackName("Conductor"), tempo(0, 500'000) }),
            track({ trackName("Pads"), noteOn(0, 2, 60), noteOff(960, 2, 60) }) },
          { "import-2-ch3 Pads" } },
        { "port and channel suffixes",
          { track({ trackName("Strings"), meta(0, 0x21, bytes({ 1 })), noteOn(0, 2, 60), noteOn(0, 4, 64),
                    noteOff(960, 2, 60), noteOff(0, 4, 64) }) },
          { "import-1-port2-ch3 Strings · Port 2 · Ch 3", "import-1-port2-ch5 Strings · Port 2 · Ch 5" } },
        { "a port change splits one channel in two",
          { track({ noteOn(0, 0, 60), noteOff(10, 0, 60), meta(0, 0x21, bytes({ 2 })), noteOn(0, 0, 62),
                    noteOff(10, 0, 62) }) },
          { "import-1-ch1 Imported 1 · Ch 1", "import-1-port3-ch1 Imported 1 · Port 3 · Ch 1" } },
        { "a program-only channel makes no track but still suffixes its siblings",
          { track({ event(0, { 0xC3, 10 }), noteOn(0, 0, 60), noteOff(960, 0, 60) }) },
          { "import-1-ch1 Imported 1 · Ch 1" } },
        { "the last name of a chunk wins",
          { track({ trackName("First"), noteOn(0, 0, 60), noteOff(960, 0, 60), trackName("Second") }) },
          { "import-1-ch1 Second" } },
    };
    for (const auto& item : cases)
        EXPECT_EQ(namesOf(importMidiBytes(midiFile(item.chunks))), item.tracks) << item.name;
}

TEST(MidiImportTracks, ShortensALongNameToMakeRoomForTheSuffix)
{
    const std::string name(65'536, 'a');
    // Two channels force the " · Ch n" suffix onto a name already at 65,536 bytes.
    const auto imported = importMidiBytes(midiFile({ track(
        { trackName(name), noteOn(0, 0, 60), noteOn(0, 1, 60), noteOff(1, 0, 60), noteOff(0, 1, 60) }) }));
    ASSERT_EQ(imported.tracks.size(), 2u);
    // The middle dot is two UTF-8 bytes, so the suffix takes 8 bytes and the name keeps 65,528 'a'
    // characters.
    const std::string suffix = " · Ch 1";
    EXPECT_EQ(imported.tracks[0].name, std::string(65'536 - suffix.size(), 'a') + suffix);
    EXPECT_TRUE(
        hasMessage(imported, "MIDI track names were shortened to fit the project's 64 KiB text limit."));
}

TEST(MidiImportTracks, SanitizesTrackNames)
{
    // The length 10 is given because the embedded NUL would otherwise end the literal; the NUL and
    // the 0xFF byte each become EF BF BD, the UTF-8 form of U+FFFD.
    const auto imported = importMidiBytes(midiFile(
        { track({ trackName(std::string("Bass\0Line\xFF", 10)), noteOn(0, 0, 40), noteOff(1, 0, 40) }) }));
    ASSERT_EQ(imported.tracks.size(), 1u);
    EXPECT_EQ(imported.tracks[0].name, "Bass\xEF\xBF\xBDLine\xEF\xBF\xBD");
    EXPECT_TRUE(hasMessage(
        imported, "NUL bytes in MIDI track names were replaced with the Unicode replacement character."));
    EXPECT_TRUE(hasMessage(
        imported, "Non-UTF-8 MIDI track-name bytes were replaced with the Unicode replacement character."));
}

TEST(MidiImportTracks, TakesTheFirstProgramOfEachChannel)
{
    const std::string later =
        "Program changes after the initial assignment were omitted; each internal track has one "
        "program.";
    const std::string nonzero = "A nonzero-time program change was applied as the track's initial program.";
    struct Case
    {
        const char* name;
        std::vector<std::string> events;
        int program;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A repeated identical program is silent; a different later program is dropped with a message,
    // so 5 stays; a lone program at tick 10 still becomes the track's program.
    const Case cases[] = {
        { "the same program again",
          { event(0, { 0xC0, 5 }), event(960, { 0xC0, 5 }) },
          5,
          {},
          { later, nonzero } },
        { "a different program later",
          { event(0, { 0xC0, 5 }), event(960, { 0xC0, 7 }) },
          5,
          { later },
          { nonzero } },
        { "a first program after tick 0", { event(10, { 0xC0, 9 }) }, 9, { nonzero }, { later } },
    };
    for (const auto& item : cases)
    {
        auto events = item.events;
        // The note gives channel 1 a track; a channel with only a program change makes none.
        events.push_back(noteOn(0, 0, 60));
        events.push_back(noteOff(10, 0, 60));
        const auto imported = importMidiBytes(midiFile({ track(events) }));
        ASSERT_EQ(imported.tracks.size(), 1u) << item.name;
        EXPECT_EQ(imported.tracks[0].program, item.program) << item.name;
        for (const auto& message : item.present)
            EXPECT_TRUE(hasMessage(imported, message)) << item.name;
        for (const auto& message : item.absent)
            EXPECT_FALSE(hasMessage(imported, message)) << item.name;
    }
}

TEST(MidiImportTracks, ImportsControllersAndPitchBends)
{
    // Status bytes 0xB1 and 0xE1 address channel 2. The deltas place the events at ticks 0, 0,
    // 480, 960 and 960, and the expectations at 960 show internal ticks match them.
    const auto imported = importMidiBytes(midiFile(
        { track({ event(0, { 0xB1, 7, 100 }), event(0, { 0xE1, 0, 0 }), event(480, { 0xE1, 0x7F, 0x7F }),
                  event(480, { 0xE1, 0x00, 0x40 }), event(0, { 0xB1, 10, 64 }) }) }));
    ASSERT_EQ(imported.tracks.size(), 1u);
    const auto& track = imported.tracks[0];
    EXPECT_EQ(track.id, "import-1-ch2");
    ASSERT_EQ(track.controllers.size(), 2u);
    EXPECT_EQ(track.controllers[0].tick, 0);
    EXPECT_EQ(track.controllers[0].controller, 7);
    EXPECT_EQ(track.controllers[0].value, 100);
    EXPECT_EQ(track.controllers[1].tick, 960);
    EXPECT_EQ(track.controllers[1].controller, 10);
    // The channel has no notes, yet its controllers make it a track; its end tick is that of its
    // last event.
    EXPECT_TRUE(track.notes.empty());
    EXPECT_EQ(imported.trackEndTicks.at("import-1-ch2"), 960);

    ASSERT_EQ(imported.pitchBendLanes.size(), 1u);
    const auto& lane = imported.pitchBendLanes[0];
    EXPECT_EQ(lane.id, "import-1-ch2-pitch-bend");
    EXPECT_EQ(lane.targetId, "import-1-ch2");
    EXPECT_EQ(lane.target, AutomationTarget::pitchBend);
    ASSERT_EQ(lane.points.size(), 3u);
    // The 14-bit values 0, 16383 and 8192 map linearly onto -1..1, so the centre lands at (8192 -
    // 8191.5) / 8191.5 ≈ 0.000061, not exactly zero.
    EXPECT_DOUBLE_EQ(lane.points[0].value, -1.0);
    EXPECT_DOUBLE_EQ(lane.points[1].value, 1.0);
    EXPECT_NEAR(lane.points[2].value, 0.000061, 0.0000005);
    EXPECT_EQ(lane.points[2].tick, 960);
    EXPECT_EQ(lane.points[2].curve, AutomationCurve::hold);
    // Ids count every note, controller and bend read so far.
    EXPECT_EQ(lane.points[0].id, "import-1-ch2-bend-2");
    EXPECT_EQ(lane.points[2].id, "import-1-ch2-bend-4");
    EXPECT_TRUE(hasMessage(imported,
                           "Pitch-bend automation is preserved as14-bit messages. Built-in instruments use "
                           "a two-semitone bend range; hosted instruments may interpret their RPN "
                           "pitch-range setup."));
}

TEST(MidiImportTracks, BendsSharingASongTickKeepTheLast)
{
    // At 3840 PPQ one source tick is a quarter of an internal tick, so both bends fall on tick 0
    // and the later value 1.0 stays; its id still counts the first bend, giving bend-2.
    const auto imported = importMidiBytes(
        midiFile({ track({ event(0, { 0xE0, 0, 0 }), event(1, { 0xE0, 0x7F, 0x7F }) }) }, 3840));
    ASSERT_EQ(imported.pitchBendLanes.size(), 1u);
    const auto& points = imported.pitchBendLanes[0].points;
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].tick, 0);
    EXPECT_DOUBLE_EQ(points[0].value, 1.0);
    EXPECT_EQ(points[0].id, "import-1-ch1-bend-2");
    EXPECT_TRUE(
        hasMessage(imported, "Pitch-bend messages sharing an internal tick retain their final value."));
}

TEST(MidiImportTracks, NotesTheEventsItLeavesOut)
{
    struct Case
    {
        const char* name;
        std::string event;
        const char* message;
    };
    // Each file also holds one note on channel 1, so the import succeeds and the omitted event
    // must neither add nor remove a note.
    const Case cases[] = {
        { "poly aftertouch", event(0, { 0xA0, 60, 10 }),
          "Aftertouch events were omitted because this release does not model them." },
        { "channel pressure", event(0, { 0xD3, 10 }),
          "Aftertouch events were omitted because this release does not model them." },
        { "system exclusive", bytes({ 0x00, 0xF0, 0x01, 0xF7 }),
          "System-exclusive messages were omitted; instrument-specific setup must be recreated in the "
          "destination." },
        { "marker", meta(0, 0x06, "Chorus"),
          "Source section markers are not imported into the arrangement." },
        { "key signature", meta(0, 0x59, bytes({ 0, 0 })),
          "Source key metadata is not applied; set project key and harmony explicitly." },
        { "unmatched note-off", noteOff(0, 0, 61), "Unmatched note-off messages were omitted." },
    };
    for (const auto& item : cases)
    {
        const auto imported =
            importMidiBytes(midiFile({ track({ item.event, noteOn(0, 0, 60), noteOff(1, 0, 60) }) }));
        EXPECT_TRUE(hasMessage(imported, item.message)) << item.name;
        ASSERT_EQ(imported.tracks.size(), 1u) << item.name; // aftertouch on another channel adds no track
        EXPECT_EQ(imported.tracks[0].notes.size(), 1u) << item.name;
    }
}

TEST(MidiImportTracks, RefusesAFileWithoutNotesOrControllers)
{
    // A program change, channel pressure and an unmatched note-off leave nothing to keep, so the
    // import throws and importFailure returns the error text.
    EXPECT_EQ(importFailure(
                  midiFile({ track({ event(0, { 0xC0, 5 }), event(0, { 0xD0, 5 }), noteOff(0, 0, 60) }) })),
              "The MIDI file contains no supported note or controller tracks.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
