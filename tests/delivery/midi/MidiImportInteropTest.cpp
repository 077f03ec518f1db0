/*
 * Writes two MIDI files with python3 and mido into a temporary folder, then checks what
 * importMidiFile makes of them. The format 0 file at 480 PPQ mixes channels 1 and 10 in one chunk.
 * It must split into one track per channel, with every time doubled to reach 960 PPQ. The format 1
 * file at 960 PPQ has a conductor chunk holding tempo and meter changes, and a keys chunk holding
 * four notes and a controller. If the script fails, the test stops at its first assertion.
 */
#include "ExternalProgram.h"
#include "MidiImportTestSupport.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Files written by another program: Debian's python3-mido (installed by scripts/setup), which
// uses running status and its own choice of note-off form.
const char* const writeFiles = R"PY(
import sys
import mido
from mido import Message, MetaMessage, MidiFile, MidiTrack

folder = sys.argv[1]

song = MidiFile(type=0, ticks_per_beat=480)
events = MidiTrack()
song.tracks.append(events)
events.append(MetaMessage('set_tempo', tempo=mido.bpm2tempo(90), time=0))
events.append(MetaMessage('time_signature', numerator=3, denominator=4, time=0))
events.append(Message('program_change', channel=0, program=33, time=0))
events.append(Message('note_on', channel=0, note=40, velocity=100, time=0))
events.append(Message('note_on', channel=9, note=36, velocity=120, time=0))
events.append(Message('note_on', channel=9, note=36, velocity=0, time=240))
events.append(Message('note_off', channel=0, note=40, velocity=64, time=240))
events.append(Message('pitchwheel', channel=0, pitch=8191, time=0))
events.append(Message('note_on', channel=0, note=43, velocity=90, time=0))
events.append(Message('note_off', channel=0, note=43, velocity=0, time=480))
song.save(folder + '/format0.mid')

song = MidiFile(type=1, ticks_per_beat=960)
conductor = MidiTrack()
conductor.append(MetaMessage('track_name', name='Song', time=0))
conductor.append(MetaMessage('set_tempo', tempo=mido.bpm2tempo(120), time=0))
conductor.append(MetaMessage('time_signature', numerator=4, denominator=4, time=0))
conductor.append(MetaMessage('set_tempo', tempo=mido.bpm2tempo(150), time=3840))
conductor.append(MetaMessage('time_signature', numerator=7, denominator=8, time=0))
song.tracks.append(conductor)
keys = MidiTrack()
keys.append(MetaMessage('track_name', name='Keys', time=0))
for index, note in enumerate([60, 64, 67, 72]):
    keys.append(Message('note_on', channel=2, note=note, velocity=80 + index, time=0 if index == 0 else 960))
    keys.append(Message('note_off', channel=2, note=note, velocity=0, time=960))
keys.append(Message('control_change', channel=2, control=64, value=127, time=0))
song.tracks.append(keys)
song.save(folder + '/format1.mid')
)PY";

TEST(MidiImportInterop, ReadsFilesWrittenByMido)
{
    tests::TemporaryDirectory folder;
    ASSERT_EQ(test::runProgram({ QUILLVANE_PYTHON3, "-c", writeFiles, folder.path().string() }), 0)
        << "python3-mido is needed (scripts/setup installs it)";

    const auto format0 = importMidiFile(folder / "format0.mid");
    ASSERT_EQ(format0.tracks.size(), 2u);
    const auto& bass = format0.tracks[0];
    EXPECT_EQ(bass.id, "import-1-ch1");
    EXPECT_EQ(bass.name, "Imported 1 · Ch 1");
    EXPECT_EQ(bass.program, 33);
    ASSERT_EQ(bass.notes.size(), 2u);
    EXPECT_EQ(bass.notes[0].start, 0);
    // The bass note ends after 240 + 240 source ticks, and 480 × 2 = 960.
    EXPECT_EQ(bass.notes[0].length, 960);
    EXPECT_EQ(bass.notes[0].pitch, 40);
    EXPECT_EQ(bass.notes[0].velocity, 100);
    // The second bass note starts at source tick 480, which becomes 960.
    EXPECT_EQ(bass.notes[1].start, 960);
    EXPECT_EQ(bass.notes[1].length, 960);
    const auto& drums = format0.tracks[1];
    EXPECT_EQ(drums.id, "import-1-ch10");
    EXPECT_EQ(drums.role, 2);
    ASSERT_EQ(drums.notes.size(), 1u);
    // The drum note is ended by a velocity-0 note-on after 240 source ticks, and 240 × 2 = 480.
    EXPECT_EQ(drums.notes[0].length, 480);
    ASSERT_EQ(format0.pitchBendLanes.size(), 1u);
    ASSERT_EQ(format0.pitchBendLanes[0].points.size(), 1u);
    // 8191 is the top of mido's pitchwheel range and imports as 1.0.
    EXPECT_DOUBLE_EQ(format0.pitchBendLanes[0].points[0].value, 1.0);
    ASSERT_EQ(format0.tempoPoints.size(), 1u);
    // A near comparison, because the file stores the tempo in whole microseconds, so 90 BPM reads
    // back only approximately.
    EXPECT_NEAR(format0.tempoPoints[0].bpm, 90.0, 0.0001);
    ASSERT_EQ(format0.meterPoints.size(), 1u);
    EXPECT_EQ(format0.meterPoints[0].numerator, 3);
    // The last event lies at 240 + 240 + 480 = 960 source ticks, which becomes 1920.
    EXPECT_EQ(format0.endTick, 1920);
    EXPECT_TRUE(test::hasMessage(format0, "Source timing was rounded from 480 PPQ to 960 PPQ."));

    const auto format1 = importMidiFile(folder / "format1.mid");
    // The conductor chunk holds only meta events, so it yields no track and only the keys chunk
    // remains.
    ASSERT_EQ(format1.tracks.size(), 1u);
    const auto& keys = format1.tracks[0];
    // Second chunk, and mido's zero-based channel 2 is channel 3 here.
    EXPECT_EQ(keys.id, "import-2-ch3");
    EXPECT_EQ(keys.name, "Keys");
    ASSERT_EQ(keys.notes.size(), 4u);
    for (std::size_t i = 0; i < keys.notes.size(); ++i)
    {
        // Each note lasts 960 ticks and the next starts 960 after the previous note-off, so note i
        // starts at i × 1920.
        EXPECT_EQ(keys.notes[i].start, static_cast<std::int64_t>(i) * 1920);
        EXPECT_EQ(keys.notes[i].length, 960);
        EXPECT_EQ(keys.notes[i].velocity, 80 + static_cast<int>(i));
    }
    ASSERT_EQ(keys.controllers.size(), 1u);
    // The controller follows the last note-off at 3 × 1920 + 960 = 6720.
    EXPECT_EQ(keys.controllers[0].tick, 6720);
    EXPECT_EQ(keys.controllers[0].controller, 64);
    ASSERT_EQ(format1.tempoPoints.size(), 2u);
    EXPECT_DOUBLE_EQ(format1.tempoPoints[0].bpm, 120.0);
    // The meter change has delta 0 after the tempo change, so both sit at tick 3840.
    EXPECT_EQ(format1.tempoPoints[1].tick, 3840);
    EXPECT_DOUBLE_EQ(format1.tempoPoints[1].bpm, 150.0);
    ASSERT_EQ(format1.meterPoints.size(), 2u);
    EXPECT_EQ(format1.meterPoints[1].tick, 3840);
    EXPECT_EQ(format1.meterPoints[1].numerator, 7);
    EXPECT_EQ(format1.meterPoints[1].denominator, 8);
    // The keys chunk ends at 6720, later than the conductor's 3840, and sets endTick.
    EXPECT_EQ(format1.endTick, 6720);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
