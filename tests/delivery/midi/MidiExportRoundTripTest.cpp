/*
 * Writes one song through buildStandardMidiFile, then reads the bytes back twice. The song has
 * overlapping notes, a drum track, an audio track, two tempos and two meters. One reader is the
 * application's own importMidiFile, and the other is python3-mido run as an external program. Both
 * must see the same notes, velocities, channels, tempos and meters. This ties the writer to the
 * importer and to an independent parser.
 */
#include "delivery/midi/MidiImport.h"
#include "delivery/midi/StandardMidiFileWriter.h"

#include "ExternalProgram.h"
#include "MidiExportTestSongs.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace test;

Song roundTripSong()
{
    // Pitch 64 overlaps two pitch 60 notes that meet end to start at 960, so nothing is nested.
    // The last note ends exactly at the 8-bar end, 30,720.
    auto keys =
        midiTrack("Keys", 0,
                  { exportNote(0, 960, 60, 90), exportNote(480, 960, 64, 70), exportNote(960, 960, 60, 80),
                    exportNote(7680, 1440, 67, 100), exportNote(29760, 960, 72, 127) });
    auto drums = midiTrack("Drums", 9,
                           { exportNote(0, 120, 36), exportNote(1920, 120, 38), exportNote(3840, 120, 42) });
    auto song = exportSong({ keys, exportAudioTrack("Vocals"), drums }, 8);
    // The tempo changes at 3,840, one 4/4 bar of 960-tick quarters, and the meter changes to 3/4
    // at 7,680, after two bars.
    song.tempos = { TempoPoint { 0, 100.0 }, TempoPoint { 3840, 140.0 } };
    song.meters = { { 0, 4, 4, {} }, { 7680, 3, 4, {} } };
    return song;
}

// Includes velocity, unlike the expansion tests, because the round trip must keep it. The trailing
// space does no harm, since both sides are built the same way.
std::string notesOf(const std::vector<Note>& notes)
{
    std::string text;
    for (const auto& note : notes)
        text += std::to_string(note.start) + "+" + std::to_string(note.length) + ":" +
                std::to_string(note.pitch) + "v" + std::to_string(note.velocity) + " ";
    return text;
}

TEST(MidiExportRoundTrip, ImportReadsBackWhatWasWritten)
{
    tests::TemporaryDirectory folder;
    const auto song = roundTripSong();
    MidiExportSelection selection;
    const auto bytes = buildStandardMidiFile(song, selection);
    tests::writeTestFile(folder / "song.mid", std::string(bytes.begin(), bytes.end()));
    const auto imported = importMidiFile(folder / "song.mid");

    // Vocals is audio and writes no track, so the import has two tracks, and its Drums is compared
    // with song.tracks[2].
    ASSERT_EQ(imported.tracks.size(), 2u);
    EXPECT_EQ(imported.tracks[0].name, "Keys");
    EXPECT_EQ(imported.tracks[0].midiChannel, 0);
    EXPECT_EQ(notesOf(imported.tracks[0].notes), notesOf(song.tracks[0].notes));
    EXPECT_EQ(imported.tracks[1].name, "Drums");
    EXPECT_EQ(imported.tracks[1].midiChannel, 9);
    EXPECT_EQ(notesOf(imported.tracks[1].notes), notesOf(song.tracks[2].notes));

    ASSERT_EQ(imported.tempoPoints.size(), 2u);
    EXPECT_EQ(imported.tempoPoints[0].tick, 0);
    EXPECT_DOUBLE_EQ(imported.tempoPoints[0].bpm, 100.0);
    // Tempo is stored as whole microseconds per quarter. 100 BPM is exactly 600,000, but 140 BPM
    // is 428,571.43 and is stored as 428,571, so the imported BPM is derived from that integer
    // rather than being 140.
    EXPECT_EQ(imported.tempoPoints[1].tick, 3840);
    EXPECT_DOUBLE_EQ(imported.tempoPoints[1].bpm, 60'000'000.0 / 428'571); // whole microseconds
    ASSERT_EQ(imported.meterPoints.size(), 2u);
    EXPECT_EQ(imported.meterPoints[0], (MeterPoint { 0, 4, 4, {} }));
    EXPECT_EQ(imported.meterPoints[1], (MeterPoint { 7680, 3, 4, {} }));
    // The end tick comes back as 30,720, where the last Keys note stops.
    EXPECT_EQ(imported.endTick, 30720);
}

// Lists what python3-mido reads from a file: per track its name, notes (channel, pitch,
// velocity, start, end) and tempos (tick, microseconds per quarter).
const char* const listWithMido = R"PY(
import sys
import mido

song = mido.MidiFile(sys.argv[1])
lines = ['type %d tracks %d division %d' % (song.type, len(song.tracks), song.ticks_per_beat)]
for track in song.tracks:
    tick = 0
    sounding = {}
    for message in track:
        tick += message.time
        if message.type == 'track_name':
            lines.append('track ' + message.name)
        elif message.type == 'set_tempo':
            lines.append('tempo %d %d' % (tick, message.tempo))
        elif message.type == 'time_signature':
            lines.append('meter %d %d/%d' % (tick, message.numerator, message.denominator))
        elif message.type == 'note_on' and message.velocity > 0:
            sounding.setdefault((message.channel, message.note), []).append((tick, message.velocity))
        elif message.type in ('note_off', 'note_on'):
            start, velocity = sounding[(message.channel, message.note)].pop(0)
            lines.append('note %d %d %d %d %d' % (message.channel, message.note, velocity, start, tick))
open(sys.argv[2], 'w').write('\n'.join(lines) + '\n')
)PY";

// The expected listing shows a format 1 file with division 960. Its first track, named after the
// song title, holds the meters and tempos, and one track follows per MIDI track, with none for
// Vocals. Drum velocities read 100, the exportNote default.
TEST(MidiExportRoundTrip, MidoReadsTheSameNotesAndTempos)
{
    tests::TemporaryDirectory folder;
    MidiExportSelection selection;
    const auto bytes = buildStandardMidiFile(roundTripSong(), selection);
    tests::writeTestFile(folder / "song.mid", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(runProgram({ QUILLVANE_PYTHON3, "-c", listWithMido, (folder / "song.mid").string(),
                           (folder / "listing.txt").string() }),
              0)
        << "python3-mido is needed (scripts/setup installs it)";
    EXPECT_EQ(tests::readTestFile(folder / "listing.txt"), "type 1 tracks 3 division 960\n"
                                                           "track Song\n"
                                                           "meter 0 4/4\n"
                                                           "tempo 0 600000\n"
                                                           "tempo 3840 428571\n"
                                                           "meter 7680 3/4\n"
                                                           "track Keys\n"
                                                           "note 0 60 90 0 960\n"
                                                           "note 0 64 70 480 1440\n"
                                                           "note 0 60 80 960 1920\n"
                                                           "note 0 67 100 7680 9120\n"
                                                           "note 0 72 127 29760 30720\n"
                                                           "track Drums\n"
                                                           "note 9 36 100 0 120\n"
                                                           "note 9 38 100 1920 2040\n"
                                                           "note 9 42 100 3840 3960\n");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
