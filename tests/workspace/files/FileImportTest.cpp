// The pure rules of file import: placing a MIDI file's tracks, laying its timing over its span,
// adding audio, the review's texts and the remembered tempos. MIDI files come from csvmidi.

#include "workspace/files/FileImport.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "support/TestFiles.h"

#include "audio/clips/AudioClipTime.h"
#include "delivery/midi/MidiImport.h"
#include "document/model/AudioAsset.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Exercises the file-import functions on hand-built songs and ImportedMidi values.
// insertImportedMidi places a file's tracks, clips, notes and automation under an id prefix at a
// tick, and addImportedFiles adds MIDI and audio files and lays a MIDI file's tempo over its span.
// The summary, review-text, tempo-merge and playhead-snap helpers are checked on their texts and
// numbers. Each refusal must throw a fixed message and leave the song equal to its copy. The
// helpers build tracks, songs, one-note files and one-second audio assets, and csvMidi turns CSV
// text into a real MIDI file.
Track midiTrack(const std::string& id, std::int32_t channel)
{
    Track track;
    track.id = id;
    track.name = id;
    track.midiChannel = channel;
    return track;
}

// Tracks take channels firstChannel, firstChannel + 1, and so on, modulo 9, so up to nine tracks
// never use channel 9; two tracks from 0 get channels 0 and 1.
Song songWithTracks(int count, std::int32_t firstChannel = 0)
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = { TempoPoint {} };
    // Cleared first so that only the generated tracks are present.
    song.tracks.clear();
    for (int i = 0; i < count; ++i)
        song.tracks.push_back(midiTrack("existing-" + std::to_string(i), (firstChannel + i) % 9));
    return song;
}

// A file whose tracks play one note each on the given channels, over `length` ticks.
ImportedMidi fileOnChannels(const std::vector<std::int32_t>& channels, std::int64_t length = 3'840)
{
    ImportedMidi midi;
    for (std::size_t i = 0; i < channels.size(); ++i)
    {
        Track track = midiTrack("source-" + std::to_string(i), channels[i]);
        track.name = "Part " + std::to_string(i);
        track.locked = false;
        // One locked 480-tick note at tick 0 per track, and an end tick of length per track and
        // for the file; the import tests check the note comes out unlocked.
        Note note;
        note.start = 0;
        note.length = 480;
        note.locked = true;
        track.notes = { note };
        midi.trackEndTicks[track.id] = length;
        midi.tracks.push_back(std::move(track));
    }
    midi.endTick = length;
    midi.tempoPoints = { TempoPoint {} };
    midi.meterPoints = { MeterPoint {} };
    return midi;
}

// Returns the exception text, or "accepted" if the step returns, so a table compares each outcome
// in a single check.
std::string refusalOf(const std::function<void()>& step)
{
    try
    {
        step();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

// One second of mono 44.1 kHz audio: 44,100 samples, all with the same nonzero value.
std::shared_ptr<const AudioAsset> secondOfAudio(const std::string& id)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id;
    asset->sampleRate = 44'100;
    asset->channels = 1;
    asset->samples.assign(44'100, 1'000);
    return asset;
}

// Writes the CSV beside the target and runs csvmidi on it with its output discarded; a nonzero
// exit status throws, so a missing tool stops the test instead of leaving a missing file.
std::filesystem::path csvMidi(const std::filesystem::path& folder, const std::string& name,
                              const std::string& csv)
{
    const auto text = folder / (name + ".csv");
    const auto file = folder / name;
    tests::writeTestFile(text, csv);
    const std::string command = "csvmidi '" + text.string() + "' '" + file.string() + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("csvmidi failed");
    return file;
}

// Three tracks (channels 0, 9 and 9), tempo 120 then 150 BPM, one 4/4 meter; 480 PPQ.
const char* threeTrackCsv = "0, 0, Header, 1, 4, 480\n"
                            "1, 0, Start_track\n"
                            "1, 0, Time_signature, 4, 2, 24, 8\n"
                            "1, 0, Tempo, 500000\n"
                            "1, 1920, Tempo, 400000\n"
                            "1, 3840, End_track\n"
                            "2, 0, Start_track\n"
                            "2, 0, Note_on_c, 0, 60, 100\n"
                            "2, 480, Note_off_c, 0, 60, 0\n"
                            "2, 1920, End_track\n"
                            "3, 0, Start_track\n"
                            "3, 0, Note_on_c, 9, 36, 100\n"
                            "3, 240, Note_off_c, 9, 36, 0\n"
                            "3, 1920, End_track\n"
                            "4, 0, Start_track\n"
                            "4, 480, Note_on_c, 9, 38, 100\n"
                            "4, 720, Note_off_c, 9, 38, 0\n"
                            "4, 1920, End_track\n"
                            "0, 0, End_of_file\n";

using FileImportTest = tests::WorkspaceTest;

TEST_F(FileImportTest, MidiTracksTakePrefixedIdsFreeChannelsAndPatternsAtTheTick)
{
    Song song = songWithTracks(2); // channels 0 and 1
    ImportedMidi midi = fileOnChannels({ 0, 9, 9 });
    AutomationLane bend;
    bend.targetId = "source-0";
    bend.target = AutomationTarget::volume;
    bend.points = { AutomationPoint { 0, 0.5, AutomationCurve::linear, {} },
                    AutomationPoint { 960, 0.25, AutomationCurve::linear, {} } };
    midi.pitchBendLanes = { bend };

    // Every new id comes from the prefix: -track-N, -clip-N, -automation-N and
    // -automation-N-point-N.
    const auto inserted = insertImportedMidi(song, midi, 3'840, "import-abc");

    ASSERT_EQ(song.tracks.size(), 5u);
    EXPECT_EQ(inserted.trackIds, (std::vector<std::string> { "import-abc-track-0", "import-abc-track-1",
                                                             "import-abc-track-2" }));
    // Existing tracks use channels 0 and 1, so the file's channel-0 track moves to the first free
    // channel, 2, and both channel-9 tracks stay on 9.
    EXPECT_EQ(song.tracks[2].midiChannel, 2);
    EXPECT_EQ(song.tracks[3].midiChannel, 9);
    EXPECT_EQ(song.tracks[4].midiChannel, 9);
    EXPECT_EQ(song.tracks[2].name, "Part 0");
    ASSERT_EQ(song.tracks[2].midiClips.size(), 1u);
    EXPECT_EQ(song.tracks[2].midiClips[0].id, "import-abc-clip-0");
    // Clip and note starts are shifted by the insertion tick 3,840, and the note's lock is
    // cleared.
    EXPECT_EQ(song.tracks[2].midiClips[0].start, 3'840);
    ASSERT_FALSE(inserted.clipIds.empty());
    EXPECT_EQ(inserted.clipIds.front(), "import-abc-clip-0");
    ASSERT_EQ(song.tracks[2].notes.size(), 1u);
    EXPECT_EQ(song.tracks[2].notes[0].start, 3'840);
    EXPECT_FALSE(song.tracks[2].notes[0].locked);
    ASSERT_NE(song.findPattern(song.tracks[2].midiClips[0].patternId), nullptr);

    ASSERT_EQ(song.automationLanes.size(), 1u);
    const auto& lane = song.automationLanes[0];
    EXPECT_EQ(lane.id, "import-abc-automation-0");
    // The lane's target follows the source track to its new id, and its points shift by 3,840 like
    // the notes.
    EXPECT_EQ(lane.targetId, "import-abc-track-0");
    EXPECT_EQ(lane.points[0].id, "import-abc-automation-0-point-0");
    EXPECT_EQ(lane.points[1].tick, 3'840 + 960);
}

TEST_F(FileImportTest, MidiRefusalsLeaveTheSongUnchanged)
{
    struct Case
    {
        const char* what;
        std::function<void(Song&, ImportedMidi&, std::int64_t&, std::string&)> arrange;
        std::string reason;
    };
    // Each case changes one input of an otherwise valid import and expects the message for the
    // rule it breaks.
    const std::vector<Case> cases {
        { "no prefix", [](Song&, ImportedMidi&, std::int64_t&, std::string& prefix) { prefix.clear(); },
          "MIDI import requires a new identity." },
        { "no tracks", [](Song&, ImportedMidi& midi, std::int64_t&, std::string&) { midi.tracks.clear(); },
          "No MIDI performance was found." },
        { "past the timeline",
          [](Song&, ImportedMidi&, std::int64_t& tick, std::string&) { tick = 115'199'000; },
          "This MIDI file extends beyond the supported arrangement length." },
        { "62 tracks and 3 more",
          [](Song& song, ImportedMidi&, std::int64_t&, std::string&) { song = songWithTracks(62); },
          "This import exceeds the 64-track limit. Import fewer files or remove unused tracks." },
        { "channel 16",
          [](Song&, ImportedMidi& midi, std::int64_t&, std::string&) { midi.tracks[1].midiChannel = 16; },
          "The imported track has an invalid MIDI channel." },
        { "note past its track",
          [](Song&, ImportedMidi& midi, std::int64_t&, std::string&)
          { midi.tracks[0].notes.mutableVector()[0].start = 3'800; },
          "An imported MIDI note extends outside its source window." },
        { "repeated track id",
          [](Song&, ImportedMidi& midi, std::int64_t&, std::string&)
          { midi.tracks[1].id = midi.tracks[0].id; },
          "The MIDI file has an invalid track identity or source duration." },
        { "locked section",
          [](Song& song, ImportedMidi&, std::int64_t&, std::string&)
          {
              // One locked one-bar section, which the notes inserted at 3,840 overlap, as the
              // expected message states.
              Section section;
              section.startBar = 1;
              section.bars = 1;
              section.locked = true;
              song.sections = { section };
          },
          "Imported notes overlap a locked section. Unlock it or choose another position." },
        { "200,001 notes",
          [](Song& song, ImportedMidi& midi, std::int64_t&, std::string&)
          {
              // 199,998 existing notes plus the file's 3 make 200,001, one over 200,000.
              song.tracks[0].notes = SharedVector<Note>(200'000 - 2, Note {});
              (void)midi;
          },
          "This import exceeds the playback limit of 200,000 notes or 400,000 controller events." },
    };
    for (const auto& item : cases)
    {
        Song song = songWithTracks(2);
        ImportedMidi midi = fileOnChannels({ 0, 9, 9 });
        std::int64_t tick = 3'840;
        std::string prefix = "import-abc";
        item.arrange(song, midi, tick, prefix);
        // Copied after arranging, so the comparison covers only what the throwing insert might
        // have changed.
        const Song before = song;
        EXPECT_EQ(refusalOf([&] { (void)insertImportedMidi(song, midi, tick, prefix); }), item.reason)
            << item.what;
        EXPECT_TRUE(song == before) << item.what;
    }
}

TEST_F(FileImportTest, ChosenMidiTimingChangesOnlyItsSpanAndAnchoredAudioKeepsItsTime)
{
    Song song = songWithTracks(1);
    song.arrangementBars = 16;
    // An empty tempo list in tempo-map mode; after the import, the checks show 120 BPM beyond the
    // file's span.
    song.tempos = {};
    song.tempoMode = TempoMode::tempoMap;
    // An audio clip anchored to 10 seconds: tick 19,200 at 120 BPM.
    Track audio;
    audio.id = "audio-track";
    audio.name = "Audio";
    audio.trackKind = 1;
    song.tracks.push_back(audio);
    AudioClip clip;
    clip.id = "anchored";
    clip.asset = secondOfAudio("anchored-asset");
    clip.frameCount = 44'100;
    clip.start = 19'200;
    // Anchored to ten seconds, so when the tempo before the clip changes, its tick moves and its
    // time stays.
    clip.audioTiming = 10.0;
    song.tracks.back().audioClips = { clip };

    PreparedImport file;
    file.file = juce::File("/scratch/slow.mid");
    file.idPrefix = "import-slow";
    // 7,680 ticks at 960 ticks a quarter is eight quarters, and the file's one tempo point sets 60
    // BPM across them.
    file.midi = fileOnChannels({ 0 }, 7'680);
    TempoPoint slow;
    slow.bpm = 60.0;
    file.midi->tempoPoints = { slow };

    // The file's tempo applies only over its 7,680-tick span; from tick 7,680 the tempo is 120 BPM
    // again.
    const auto added = addImportedFiles(song, { file }, 0, 0, {});
    EXPECT_EQ(added.firstTrackId, "import-slow-track-0");
    EXPECT_EQ(added.firstClipId, "import-slow-clip-0");
    EXPECT_DOUBLE_EQ(song.bpmAtTick(0), 60.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(7'679), 60.0);
    EXPECT_DOUBLE_EQ(song.bpmAtTick(7'680), 120.0);
    // Eight quarter notes at 60 BPM take eight seconds; two more at 120 BPM make ten.
    const auto& kept = song.tracks[1].audioClips[0];
    EXPECT_EQ(kept.start, 7'680 + 3'840);
    EXPECT_DOUBLE_EQ(audioClipStartSeconds(song, kept), 10.0);
}

TEST_F(FileImportTest, AudioBecomesANamedTrackUntilTheTrackLimitRefusesTheWholeImport)
{
    Song song = songWithTracks(2);
    PreparedImport loop;
    loop.file = juce::File("/scratch/Drum loop.wav");
    loop.asset = secondOfAudio("loop-asset");
    loop.tempo = { 120.0, 1.0, false, 1, "120.00 BPM (ACID metadata)" };

    // The audio track is named from the file name without its extension, its clip starts at 3,840,
    // and the tempo is remembered under the new clip's key.
    const auto added = addImportedFiles(song, { loop }, 3'840, -1, {});
    ASSERT_EQ(song.tracks.size(), 3u);
    EXPECT_EQ(song.tracks[2].name, "Drum loop");
    ASSERT_EQ(song.tracks[2].audioClips.size(), 1u);
    EXPECT_EQ(song.tracks[2].audioClips[0].start, 3'840);
    EXPECT_EQ(added.firstTrackId, song.tracks[2].id);
    ASSERT_EQ(added.tempos.size(), 1u);
    EXPECT_EQ(added.tempos.begin()->first, importTempoKey(song.tracks[2].audioClips[0]));
    EXPECT_EQ(added.tempos.begin()->second->text, "120.00 BPM (ACID metadata)");

    // With 64 tracks already present, one more audio track is refused and the song stays equal to
    // its copy.
    Song full = songWithTracks(64);
    const Song before = full;
    EXPECT_EQ(refusalOf([&] { (void)addImportedFiles(full, { loop }, 0, -1, {}); }),
              "This import exceeds the 64-track limit. Import fewer files or remove unused tracks.");
    EXPECT_TRUE(full == before);
    // A cancel callback that returns true stops the import with its own message.
    EXPECT_EQ(refusalOf([&] { (void)addImportedFiles(song, { loop }, 0, -1, [] { return true; }); }),
              "Import cancelled.");
}

TEST_F(FileImportTest, ReviewTextSummarisesACsvmidiFileWithoutTheStandardRemarks)
{
    // Writes three.mid in the fixture's home folder through csvmidi and reads it back with the
    // real MIDI importer.
    const auto path = csvMidi(home.path(), "three.mid", threeTrackCsv);
    PreparedImport file;
    file.file = juce::File(path.string());
    file.midi = importMidiFile(path);
    // Three tracks; 500,000 microseconds per quarter gives the first tempo of 120 BPM; two tempo
    // events and one 4/4 meter event.
    EXPECT_EQ(midiImportSummary(*file.midi),
              "3 MIDI track(s); 120.00 BPM, 2 tempo event(s); 4/4, 1 meter event(s)");

    PreparedImport audio;
    audio.file = juce::File("/scratch/x.wav");
    audio.tempo.text = "Source tempo unknown: no reliable pulse found. Keep original speed or enter BPM.";
    const std::string text = importReviewText({ file, audio });
    // rfind at position 0 checks the text starts with the file name and its indented summary; the
    // lock and port/channel remarks are absent, while the source-start line is present.
    EXPECT_EQ(
        text.rfind("three.mid\n  3 MIDI track(s); 120.00 BPM, 2 tempo event(s); 4/4, 1 meter event(s)\n", 0),
        0u)
        << text;
    EXPECT_EQ(text.find("Imported tracks and notes are locked"), std::string::npos);
    EXPECT_EQ(text.find("MIDI port/channel combinations are imported"), std::string::npos);
    EXPECT_NE(text.find("\n  Source MIDI starts at"), std::string::npos) << text;
    EXPECT_NE(text.find("x.wav\n  Source tempo unknown: no reliable pulse found."), std::string::npos);

    // The channels of a real file go to the free channels; drums stay on 9.
    Song song = songWithTracks(2);
    const auto inserted = insertImportedMidi(song, *file.midi, 0, "import-real");
    ASSERT_EQ(inserted.trackIds.size(), 3u);
    // The file's channel-0 track goes to free channel 2 beside existing channels 0 and 1, and its
    // first channel-9 track stays on 9.
    EXPECT_EQ(song.tracks[2].midiChannel, 2);
    EXPECT_EQ(song.tracks[3].midiChannel, 9);
}

TEST_F(FileImportTest, ImportTempoMergeEmptiesAnOverfullMapAndKeepsEarlierEntries)
{
    const auto entry = [](double bpm) {
        return std::make_shared<const AudioImportTempo>(AudioImportTempo { bpm, 0.0, false, 0, {} });
    };
    ImportTempoMap remembered;
    for (int i = 0; i < 500; ++i)
        remembered["old-" + std::to_string(i)] = entry(100.0);
    ImportTempoMap imported;
    for (int i = 0; i < 20; ++i)
        imported["new-" + std::to_string(i)] = entry(120.0);
    // 500 remembered entries plus 20 imported ones leave only the 20, so the overfull map was
    // emptied before merging.
    mergeImportTempos(remembered, imported);
    EXPECT_EQ(remembered.size(), 20u);

    ImportTempoMap small { { "same", entry(90.0) } };
    // The existing key keeps its earlier 90 BPM entry and only the new key is added, giving two
    // entries.
    mergeImportTempos(small, { { "same", entry(140.0) }, { "other", entry(140.0) } });
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(small.at("same")->bpm, 90.0);
}

TEST(ImportPosition, PlayheadSnapsToTheGridInsideTheTimeline)
{
    // Ticks snap to the nearest grid line: 361 is 119 from 480 and 121 from 240, so it goes to
    // 480, and 359 goes to 240. Grids of 1 and 0 leave 359 as it is, negatives clamp to 0, and
    // very large values clamp to 115,200,000.
    EXPECT_EQ(importTickAtPlayhead(361.0, 240), 480);
    EXPECT_EQ(importTickAtPlayhead(359.0, 240), 240);
    EXPECT_EQ(importTickAtPlayhead(359.0, 1), 359);
    EXPECT_EQ(importTickAtPlayhead(359.0, 0), 359);
    EXPECT_EQ(importTickAtPlayhead(-5.0, 240), 0);
    EXPECT_EQ(importTickAtPlayhead(200'000'000.0, 240), 115'200'000);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
