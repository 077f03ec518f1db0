/*
 * Tests the project text reader and writer by writing songs to text, parsing them back and
 * comparing the results. Round trips check both that the read song is equal and that rewriting
 * gives the same bytes. Damaged documents are made by replacing one exact substring of freshly
 * written text, and each is judged by the exception text that parseProjectText throws. Version
 * handling is checked by writing version 13 next to 14 and by hand-editing headers down to
 * versions 11, 8 and 1. One test resets the allocation probe before each parse so that inflated
 * item counts can be shown not to drive large allocations.
 */
#include "project/serialization/ProjectText.h"

#include "project/support/ProjectSongFixtures.h"
#include "project/support/ProjectTextTestSupport.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;

// The shared message for a refused item count, as seen for 4097 sections and for pattern items
// that overrun their common budget.
constexpr const char* badCount = "Damaged project: excessive or negative item count.";

// Version 14 is the default because it is the newest version written here: 13 is also writable,
// while 12 is refused.
std::string textOf(const Song& song, std::int32_t version = 14)
{
    return writeProjectText(song, {}, nullptr, version);
}

// The text with its one occurrence of `from` replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The two expectations require exactly one occurrence, so a case cannot quietly damage a
    // different line that happens to share the same text.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    // When the text is missing, the input is returned unchanged and the test fails through the
    // expectation above instead of crashing.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string readFailure(const std::string& text)
{
    // The tests treat an empty result as a successful parse, so an empty expected failure marks a
    // text that must be accepted.
    return failureOf([&] { (void)parseProjectText(text); });
}

// For example, repeated(" 60", 3) gives " 60 60 60", and a count of zero or less gives an empty
// string.
std::string repeated(const std::string& item, int count)
{
    std::string result;
    for (int index = 0; index < count; ++index)
        result += item;
    return result;
}

TEST(ProjectTextDocument, RichSongSurvivesTheNewestVersionAndWritesDeterministically)
{
    const auto song = test::richProjectSong();
    const auto text = textOf(song);
    const auto read = parseProjectText(text);
    EXPECT_EQ(read, song);
    // Writing the read song must reproduce the original bytes, so the reader loses nothing that
    // the writer emits.
    EXPECT_EQ(textOf(read), text);
    EXPECT_EQ(textOf(song), text) << "writing twice gives the same bytes";
}

TEST(ProjectTextDocument, RandomValidSongsRoundTripEqual)
{
    // The seeds are fixed, so a failure always reproduces with the seed named in the message.
    for (std::uint32_t seed = 1; seed <= 300; ++seed)
    {
        const auto song = test::randomProjectSong(seed);
        std::string text;
        // ASSERT stops at the first bad seed, which keeps one fault from flooding the output with
        // 300 reports.
        const auto failure = failureOf([&] { text = textOf(song); });
        ASSERT_EQ(failure, "") << "seed " << seed;
        Song read;
        ASSERT_EQ(failureOf([&] { read = parseProjectText(text); }), "") << "seed " << seed;
        ASSERT_EQ(read, song) << "seed " << seed;
        ASSERT_EQ(textOf(read), text) << "seed " << seed;
    }
}

// The length written with the timing tables, after the patterns: clips that fit the explicit end
// must not be judged against a length the reader has not reached yet.
TEST(ProjectTextDocument, ASongWhoseLengthIsAnExplicitEndTickReadsBack)
{
    Song song = test::richProjectSong();
    const auto withClips = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [](const Track& track) { return !track.midiClips.empty(); });
    ASSERT_NE(withClips, song.tracks.end());
    // The end lies 3840 ticks past the arranged material, and with arrangementBars at 0 the length
    // must come from this explicit end.
    song.explicitEndTick = arrangementEndTick(song) + 3'840;
    song.arrangementBars = 0;
    MidiClip late = withClips->midiClips.front();
    late.id = "late-clip";
    // The copy ends exactly on the explicit end. For instance, a 960-tick clip with an end of
    // 20000 starts at 19040.
    late.start = song.explicitEndTick - late.length;
    withClips->midiClips.push_back(late);

    Song read;
    ASSERT_EQ(failureOf([&] { read = parseProjectText(textOf(song)); }), "");
    EXPECT_EQ(read, song);
}

TEST(ProjectTextDocument, OnlyTheNewestVersionCarriesStepRows)
{
    const auto song = test::richProjectSong();
    const auto manifest = textOf(song, 13);
    const auto newest = textOf(song, 14);
    EXPECT_EQ(manifest.find("stepRowTracks"), std::string::npos);
    // rfind with position 0 is a prefix test: the version 13 text must begin with its header.
    EXPECT_EQ(manifest.rfind("QUILLVANE_PROJECT 13", 0), 0u);
    const auto table = newest.find("\nstepRowTracks ");
    ASSERT_NE(table, std::string::npos);
    // Chord anchors come before the step row table, and only step row lines may follow that table
    // before END.
    EXPECT_LT(newest.find("\nchordAnchors "), table);
    std::istringstream rest(newest.substr(table));
    std::string line;
    std::getline(rest, line); // the empty text before the first line feed
    while (std::getline(rest, line) && line != "END")
        EXPECT_EQ(line.rfind("stepRow", 0), 0u) << "only step rows follow: " << line;

    // Version 13 carries no step rows, so its read song equals the original with every track's
    // rows cleared.
    auto withoutRows = song;
    for (auto& track : withoutRows.tracks)
        track.stepRows.clear();
    EXPECT_EQ(parseProjectText(manifest), withoutRows);
    EXPECT_EQ(parseProjectText(newest), song);
    EXPECT_EQ(failureOf([&] { (void)writeProjectText(song, {}, nullptr, 12); }),
              "Unsupported project write version.");
}

TEST(ProjectTextDocument, AVersionOneDocumentReadsIntoTheDefaults)
{
    // A hand-written version 1 document. Its CRLF and blank line after END must be accepted as
    // trailing line ends.
    const std::string text = "QUILLVANE_PROJECT 1\n"
                             "title \"Old song\"\n"
                             "engine \"0.9\"\n"
                             "settings 7 100 4 0 1 0.5 0.5 0.5 0 1 \"Style\" \"\"\n"
                             "harmonyLocked 1\n"
                             "sections 1\n"
                             "section \"s1\" \"Intro\" 2 0 8 0.5 0\n"
                             "tracks 1\n"
                             "track \"t1\" \"Bass\" 1 3 33 0.5 0.25 0 0 0 9\n"
                             "notes 1\n"
                             "note 0 960 40 100 1\n"
                             "controllers 0\n"
                             "phrases 0\n"
                             "chords 0\n"
                             "tempos 1\n"
                             "tempo 0 100\n"
                             "END\r\n\r\n";
    // Every field not set below keeps its Song default, which is what version 1 reading must
    // yield.
    Song expected;
    expected.title = "Old song";
    expected.engine = "0.9";
    // The settings line maps in order: seed 7, tempo 100, key 4, minor 0, flag 1, energy, density
    // and variation 0.5, swing 0, tightness 1, style and prompt.
    expected.settings.seed = 7;
    expected.settings.tempo = 100.0;
    expected.settings.key = 4;
    expected.settings.minor = false;
    expected.settings.settingsFlag = true;
    expected.settings.energy = 0.5f;
    expected.settings.density = 0.5f;
    expected.settings.variation = 0.5f;
    expected.settings.swing = 0.0f;
    expected.settings.tightness = 1.0f;
    expected.settings.style = "Style";
    expected.settings.prompt = "";
    expected.harmonyLocked = true;
    Section section;
    section.id = "s1";
    section.name = "Intro";
    section.kind = 2;
    section.bars = 8;
    section.energy = 0.5f;
    expected.sections = { section };
    Track track;
    track.id = "t1";
    track.name = "Bass";
    track.role = 1;
    track.midiChannel = 3;
    track.program = 33;
    track.gain = 0.5f;
    track.pan = 0.25f;
    track.revision = 9;
    Note note;
    note.start = 0;
    note.length = 960;
    note.pitch = 40;
    note.velocity = 100;
    note.locked = true;
    track.notes = { note };
    expected.tracks = { track };
    TempoPoint tempo;
    tempo.bpm = 100.0;
    expected.tempos = { tempo };
    EXPECT_EQ(parseProjectText(text), expected);

    // The fields a newer version adds are not expected in an older one.
    EXPECT_EQ(readFailure(replaced(text, "note 0 960 40 100 1", "note 0 960 40 100 1 \"clip\"")),
              "Damaged project: expected 'controllers'.");
}

TEST(ProjectTextDocument, DamagedDocumentsFailWithTheirTexts)
{
    // The chord, marker and meter are added so that their lines exist in the written text and can
    // be damaged.
    auto song = test::minimalProjectSong();
    Chord chord;
    chord.symbol = "C";
    song.chords = { chord };
    Marker marker { "m", "Marker", 0, 1 };
    song.markers = { marker };
    song.meters = { MeterPoint { 0, 4, 4, {} } };
    const auto text = textOf(song);
    // These must match the writer's exact output, because replaced expects each to appear once.
    const std::string chordLine = "chord 0 0 \"C\" 0";
    const std::string meterLine = "meter 0 4 4 0";

    struct Case
    {
        std::string text;
        std::string failure;
    };
    // Several cases come in boundary pairs: a chord size of 128 is read but 129 is refused, a
    // color of 16777215 is read but 16777216 is refused, and 33 meter beat groups are refused
    // while 2 are read.
    const Case cases[] = {
        { replaced(text, chordLine, "chord 0 0 \"C\" 129" + repeated(" 60", 129)),
          "Damaged project: invalid chord size." },
        { replaced(text, chordLine, "chord 0 0 \"C\" -1"), "Damaged project: invalid chord size." },
        { replaced(text, chordLine, "chord 0 0 \"C\" 128" + repeated(" 60", 128)), "" },
        { replaced(text, "marker \"m\" \"Marker\" 0 1", "marker \"m\" \"Marker\" 0 16777216"),
          "Timeline marker color must be a 24-bit RGB value." },
        { replaced(text, "marker \"m\" \"Marker\" 0 1", "marker \"m\" \"Marker\" 0 16777215"), "" },
        { replaced(text, "tempoCurves 1 0 0", "tempoCurves 0"), "Tempo curve count mismatch." },
        { replaced(text, "tempoCurves 1 0 0", "tempoCurves 1 3 0"), "Invalid tempo curve." },
        { replaced(text, "timingState 1 0", "timingState 2 0"), "Invalid project tempo mode." },
        { replaced(text, meterLine, "meter 0 4 4 33" + repeated(" 1", 33)), "Too many meter beat groups." },
        { replaced(text, meterLine, "meter 0 4 4 2 2 2"), "" },
        { replaced(text, "sectionAnchors 1", "sectionAnchors 2"), "Section anchor count mismatch." },
        { replaced(text, "chordAnchors 1", "chordAnchors 0"), "Chord anchor count mismatch." },
        { replaced(text, "masterChannel", "masterChanel"), "Damaged project: expected 'masterChannel'." },
        { replaced(text, "performancePatterns 0", "performancePatterns 1"),
          "Performance pattern count mismatch." },
        { replaced(text, "patternMeters 0", "patternMeters 1"), "Pattern meter count mismatch." },
        { replaced(text, "sections 1", "sections 4097"), badCount },
        { replaced(text, "\nEND\n", "\nEND\nx"), "Damaged project: unexpected data after END." },
        { replaced(text, "scale -1", "scale 10"), "Choose a supported scale." },
    };
    for (const auto& [damaged, failure] : cases)
        EXPECT_EQ(readFailure(damaged), failure) << damaged;
}

TEST(ProjectTextDocument, AVersionElevenDocumentNeedsTheMasterChannelAndVersionEightDoesNot)
{
    const auto song = test::minimalProjectSong();
    const auto text = textOf(song, 13);
    // Everything from the master channel line up to END is cut, and END itself is kept.
    const auto master = text.find("\nmasterChannel ");
    const auto end = text.find("\nEND\n");
    ASSERT_NE(master, std::string::npos);
    const auto withoutMaster = text.substr(0, master) + text.substr(end);

    // Version 8 must also lose its scale line to read back as the same song, while version 11
    // still demands the master channel.
    const auto version8 =
        replaced(replaced(withoutMaster, "QUILLVANE_PROJECT 13", "QUILLVANE_PROJECT 8"), "\nscale -1", "");
    EXPECT_EQ(parseProjectText(version8), song);
    EXPECT_EQ(readFailure(replaced(withoutMaster, "QUILLVANE_PROJECT 13", "QUILLVANE_PROJECT 11")),
              "Damaged project: expected 'masterChannel'.");
}

TEST(ProjectTextDocument, PatternItemsShareOneBudget)
{
    auto song = test::minimalProjectSong();
    song.arrangementBars = 8;
    MidiPattern first;
    first.id = "p1";
    first.notes = { Note {}, Note {} };
    first.notes[1].start = 960;
    MidiPattern second;
    second.id = "p2";
    song.patterns = { first, second };
    const auto text = textOf(song);
    // Only the second pattern has no notes, so this finds its count. The replacement below
    // overwrites these 14 characters.
    const auto secondNotes = text.find("patternNotes 0");
    ASSERT_NE(secondNotes, std::string::npos);
    auto claiming = [&](const std::string& count)
    {
        auto damaged = text;
        damaged.replace(secondNotes, 14, "patternNotes " + count);
        return readFailure(damaged);
    };
    // With the first pattern's two notes, claiming 999998 more reaches 1000000 and is accepted,
    // after which reading fails on the missing note line. Claiming 999999 reaches 1000001 and is
    // refused.
    EXPECT_EQ(claiming("999999"), badCount) << "two notes of the first pattern count";
    EXPECT_EQ(claiming("999998"), "Damaged project: expected 'patternNote'.") << "within the budget";
    // Controllers draw on the same budget, so an inflated controller count on the first pattern is
    // refused the same way.
    EXPECT_EQ(readFailure(replaced(text, "patternControllers 0\npattern \"p2\"",
                                   "patternControllers 999999\npattern \"p2\"")),
              badCount);
}

TEST(ProjectTextDocument, EveryListedAssetMustBeUsed)
{
    auto song = test::richProjectSong();
    const auto text = textOf(song);
    // The sampled pad is the only user of its asset: without it the asset is left unused.
    const auto unused = replaced(text, "\"Kick 808\" 0\nzone \"pad-sample\"", "\"Kick 808\" 0\nzone \"\"");
    // Removing the zone's reference leaves the asset listed but unused, and that alone makes the
    // document fail.
    EXPECT_EQ(readFailure(unused), "Damaged project: an embedded audio asset is not used by any clip.");
}

TEST(ProjectTextDocument, AReadSongIsHeldToTheSaveRules)
{
    const auto text = textOf(test::minimalProjectSong());
    // 1001 is one step past the 1000 BPM bound stated in the message.
    EXPECT_EQ(readFailure(replaced(text, "tempo 0 120", "tempo 0 1001")),
              "Tempo must be between 4 and 1000 BPM.");
    // The long decimal is the written float for the track value. Replacing it with 2 puts level or
    // pan out of range.
    EXPECT_EQ(readFailure(replaced(text, "0.64999997615814209 0 0 0 0 0", "2 0 0 0 0 0")),
              "Track level or pan is invalid.");
}

TEST(ProjectTextDocument, ClaimedCountsCostNoMoreMemoryThanTheTextCarries)
{
    const auto text = textOf(test::minimalProjectSong());
    // Each count sits at or near what the reader allows, but the text carries none of the claimed
    // items, so every parse must fail.
    const std::pair<std::string, std::string> claims[] = {
        { "sections 1", "sections 4096" },
        { "tracks 1", "tracks 1024" },
        { "notes 0", "notes 1000000" },
        { "chords 0", "chords 1000000" },
        { "tempos 1", "tempos 65536" },
        { "patterns 0", "patterns 4096" },
        { "meters 0", "meters 65536" },
        { "chordAnchors 0", "chordAnchors 1000000" },
        { "generationHistory 0", "generationHistory 32" },
    };
    for (const auto& [from, to] : claims)
    {
        const auto damaged = replaced(text, from, to);
        // The probe records the largest single allocation since the reset, and it must stay below
        // 1 MiB (1 << 20 = 1048576 bytes) whatever count is claimed.
        tests::resetLargestAllocation();
        EXPECT_NE(readFailure(damaged), "") << to;
        EXPECT_LT(tests::largestAllocation(), std::size_t { 1 } << 20) << to;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
