/*
 * Drives the file-level MIDI export entry points against real folders: the single-file export with
 * its JSON companion, the per-track stem export with its arrangement listing, and the whole-song
 * manifest. Every case uses the same three-track band song and runs under WithSongRules, which
 * installs the application's song rules for the save check and puts the previous ones back
 * afterwards. Results are judged by listing folder contents and reading files back. The manifests
 * are also parsed by an external python3 as strict JSON.
 */
#include "delivery/midi/MidiExportFiles.h"
#include "delivery/midi/MidiManifest.h"

#include "delivery/midi/ExternalProgram.h"
#include "delivery/midi/MidiDeliveryTestSupport.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Returns the entry names sorted, because directory_iterator yields them in no set order and the
// tests compare whole lists.
std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Drums sit at index 0, the audio track at 1 and Bass at 2, so the stem prefixes expected below
// are 01 and 03, and index 1 is the track that receives a clip in the NaN case.
Song bandSong()
{
    return test::deliverableSong({ test::midiTrack("Drums", 9, { test::exportNote(0, 240, 36) }),
                                   test::exportAudioTrack("Vocals"),
                                   test::midiTrack("Bass", 1, { test::exportNote(0, 480, 40) }) });
}

using MidiExportFilesTest = test::WithSongRules;

// The cases show the rules. The prefix is the index plus one, zero-padded to two digits and
// growing to three at 100. A run of disallowed bytes, including UTF-8 bytes, spaces and
// underscores, becomes one underscore, while letters, digits and hyphens stay. An empty name falls
// back to Part, and a long name is cut to 80 bytes.
TEST(MidiStemFileNameTest, SanitizesNamesByteByByte)
{
    struct Case
    {
        std::int32_t index;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        { 0, "Lead Synth #2", "01_Lead_Synth_2.mid" },
        { 9, "", "10_Part.mid" },
        { 0, "   ", "01__.mid" },
        { 98, "Bass-1", "99_Bass-1.mid" },
        { 99, "x", "100_x.mid" },
        { 0, "Caf\xc3\xa9 _ Bar", "01_Caf_Bar.mid" },
        { 0, std::string(100, 'a'), "01_" + std::string(80, 'a') + ".mid" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(stemFileName(c.index, c.name), c.expected) << c.name;
}

TEST_F(MidiExportFilesTest, WritesAFileAndItsCompanion)
{
    tests::TemporaryDirectory folder;
    const Song song = bandSong();
    // The extension is not forced: Song.txt keeps its name and gets Song.json beside it, and an
    // extensionless Plain gets Plain.json.
    writeMidiFileExport(song, folder / "Song.txt", {});
    writeMidiFileExport(song, folder / "Plain", {});
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string> { "Plain", "Plain.json", "Song.json", "Song.txt" }));
    EXPECT_EQ(tests::readTestFile(folder / "Song.txt").substr(0, 4), "MThd");
    // A .json target is refused whatever its letter case, as the capitals here show.
    EXPECT_EQ(tests::failure([&] { writeMidiFileExport(song, folder / "Song.JSON", {}); }),
              "Use a .mid or .midi file name, not .json.");

    const std::string manifest = tests::readTestFile(folder / "Song.json");
    // parse_constant is called only for NaN, Infinity and -Infinity, so the script fails exactly
    // when a manifest holds a value that strict JSON does not allow.
    const std::string strictJson = "import json,sys\n"
                                   "def refuse(c): raise ValueError(c)\n"
                                   "json.load(open(sys.argv[1], encoding='utf-8'), parse_constant=refuse)\n";
    Song odd = song;
    // A NaN clip gain on the audio track checks that the manifest of such a song still parses as
    // strict JSON.
    odd.tracks[1].audioClips.push_back(AudioClip {});
    odd.tracks[1].audioClips.back().gain = std::numeric_limits<float>::quiet_NaN();
    MidiExportSelection whole;
    tests::writeTestFile(folder / "odd.json", buildMidiManifest(odd, whole));
    for (const char* name : { "Song.json", "odd.json" })
        EXPECT_EQ(test::runProgram({ QUILLVANE_PYTHON3, "-c", strictJson, (folder / name).string() }), 0)
            << name;
}

TEST_F(MidiExportFilesTest, WritesOneStemPerMidiTrackAndTheArrangement)
{
    tests::TemporaryDirectory folder;
    const Song song = bandSong();
    // None of these parent folders exist yet, so the export must create them.
    const auto stems = folder / "new" / "parents" / "Stems";
    writeMidiStemsExport(song, stems);
    // Only MIDI tracks get a .mid and .json pair. Vocals has none, but arrangement.json still
    // lists every track.
    EXPECT_EQ(namesIn(stems), (std::vector<std::string> { "01_Drums.json", "01_Drums.mid", "03_Bass.json",
                                                          "03_Bass.mid", "arrangement.json" }));
    const std::string bass = tests::readTestFile(stems / "03_Bass.json");
    // The stem manifest numbers its track from one, like the file name (Bass is 3), and holds no
    // other track.
    EXPECT_NE(bass.find("{\"index\": 3, \"id\": \"Bass\""), std::string::npos);
    EXPECT_EQ(bass.find("\"id\": \"Drums\""), std::string::npos);
    const std::string arrangement = tests::readTestFile(stems / "arrangement.json");
    for (const char* id : { "\"id\": \"Drums\"", "\"id\": \"Vocals\"", "\"id\": \"Bass\"" })
        EXPECT_NE(arrangement.find(id), std::string::npos) << id;

    // An existing empty folder is accepted like a new one and ends up with the same five files.
    std::filesystem::create_directory(folder / "empty");
    writeMidiStemsExport(song, folder / "empty");
    EXPECT_EQ(namesIn(folder / "empty").size(), 5U);
}

// Each refusal must leave the disk as it was: the file keeps its bytes, the full folder keeps its
// one file, and the audio-only attempt creates no folder.
TEST_F(MidiExportFilesTest, RefusesStemsBeforeTouchingTheFolder)
{
    tests::TemporaryDirectory folder;
    tests::writeTestFile(folder / "file.mid", "mine");
    std::filesystem::create_directory(folder / "full");
    tests::writeTestFile(folder / "full" / "keep.txt", "keep");
    const Song song = bandSong();
    EXPECT_EQ(tests::failure([&] { writeMidiStemsExport(song, folder / "file.mid"); }),
              "Choose a folder for MIDI stems, not an existing file.");
    EXPECT_EQ(tests::failure([&] { writeMidiStemsExport(song, folder / "full"); }),
              "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    EXPECT_EQ(tests::failure([&] { writeMidiStemsExport(song, ""); }),
              "Choose a stems folder without NUL bytes in its path.");
    const Song audioOnly = test::deliverableSong({ test::exportAudioTrack("Vocals") });
    // An audio-only song is refused before any folder is made, as the exists check below confirms.
    EXPECT_EQ(tests::failure([&] { writeMidiStemsExport(audioOnly, folder / "never"); }),
              "This project contains only audio tracks. Export WAV to preserve their sound.");
    EXPECT_FALSE(std::filesystem::exists(folder / "never"));
    EXPECT_EQ(tests::readTestFile(folder / "file.mid"), "mine");
    EXPECT_EQ(namesIn(folder / "full"), std::vector<std::string> { "keep.txt" });
}

TEST_F(MidiExportFilesTest, WritesTheWholeSongManifest)
{
    tests::TemporaryDirectory folder;
    const Song audioOnly = test::deliverableSong({ test::exportAudioTrack("Vocals") });
    // Unlike stems, the whole-song manifest accepts a song without MIDI tracks and records the
    // audio track's kind.
    writeSongManifestFile(audioOnly, folder / "source-arrangement.json");
    EXPECT_NE(tests::readTestFile(folder / "source-arrangement.json").find("\"kind\": \"audio\""),
              std::string::npos);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
