/*
 * Checks the per-track side tables (clips, events, performance, shared kits, presentation and step
 * rows) and the track records they complement. Each side table carries fields that the others
 * leave empty, and each is read back into a song's existing tracks. The tests cover which fields
 * each table restores, that entries must match the song's tracks and items by count and identity,
 * the count and length limits, document-wide placement and item budgets, and how track records are
 * read depending on the document version.
 */
#include "project/text/ProjectTextTracks.h"

#include "project/support/ProjectSongFixtures.h"
#include "project/support/ProjectTextTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;
using test::projectTextInput;
using test::writtenBy;

// Error text that every count-limit refusal in this file is expected to produce.
constexpr const char* badCount = "Damaged project: excessive or negative item count.";

// Two tracks whose table fields are all set.
Song tableSong()
{
    // The rich fixture song is cut to its first two tracks, and every table then writes entries
    // for both.
    auto song = test::richProjectSong();
    song.tracks.resize(2); // "t1" and "kit"
    return song;
}

using TableWriter = void (*)(std::ostream&, const Song&);
using TableReader = void (*)(std::istream&, Song&);

std::string tableText(TableWriter writer, const Song& song)
{
    return writtenBy([&](std::ostream& out) { writer(out, song); });
}

// Reads a table into the song's tracks as the track records leave them.
std::string readFailure(TableReader reader, const std::string& text, Song& song)
{
    // Reading must stop exactly at the appended "next" keyword, so a reader that consumes too much
    // or too little text also fails. An empty result means success.
    return failureOf(
        [&]
        {
            auto in = projectTextInput(text + "\nnext");
            reader(in, song);
            expectKeyword(in, "next");
        });
}

// Only the first occurrence is replaced. A missing pattern is reported as a test failure, and the
// text is then returned unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(ProjectTextTracks, EveryTableRestoresWhatTheTrackRecordsLeaveOut)
{
    const auto song = tableSong();
    struct Table
    {
        TableWriter write;
        TableReader read;
        std::function<void(Track&)> clear;
        // Fields this table does not restore are cleared in the expected song, since the reader is
        // expected to leave them as it finds them.
        std::function<void(Track&)> leftToOtherTables = [](Track&) {};
    };
    const Table tables[] = {
        { writeClipTracks, readClipTracks, [](Track& t) { t.midiClips.clear(); },
          [](Track& t)
          {
              // Reading the clip table alone leaves clip names and origin ids empty; the
              // performance and presentation entries below restore them.
              for (auto& clip : t.midiClips)
                  clip.name = clip.originTrackId = clip.originClipId = {};
          } },
        { writeEventTracks, readEventTracks,
          [](Track& t)
          {
              for (auto& note : t.notes)
              {
                  // The seed is kept because the performance table carries it, so this table's
                  // read must not be expected to restore it.
                  const auto seed = note.variationSeed; // the performance table's
                  note.id.clear();
                  note.probability = 1.0f;
                  note.ratchets = 1;
                  note.swingOffset = 0;
                  note.variationSeed = seed;
              }
              for (auto& event : t.controllers)
                  event.id.clear();
          } },
        { writePerformanceTracks, readPerformanceTracks,
          [](Track& t)
          {
              for (auto& note : t.notes)
                  note.variationSeed = 0;
              for (auto& clip : t.midiClips)
                  clip.originTrackId = clip.originClipId = {};
          } },
        { writeSharedKitTracks, readSharedKitTracks,
          [](Track& t)
          {
              t.sharedKit = false;
              t.sharedKitOwnerID.clear();
              // -1 is the pad note written for a track that is not a shared-kit pad.
              t.padNote = -1;
              t.sharedKitSources.clear();
          },
          [](Track& t)
          {
              for (auto& clip : t.sharedKitSources)
                  clip.name.clear();
          } },
        { writePresentationTracks, readPresentationTracks,
          [](Track& t)
          {
              t.color = 0;
              for (auto& clip : t.midiClips)
                  clip.name.clear();
              for (auto& clip : t.sharedKitSources)
                  clip.name.clear();
          } },
        { writeStepRowTracks, readStepRowTracks, [](Track& t) { t.stepRows.clear(); } },
    };
    // For each table, the fields it carries are cleared, the table is read back, and the song must
    // again equal the original apart from other tables' fields.
    for (const auto& table : tables)
    {
        const auto text = tableText(table.write, song);
        auto bare = song;
        for (auto& track : bare.tracks)
            table.clear(track);
        auto expected = song;
        for (auto& track : expected.tracks)
            table.leftToOtherTables(track);
        // This guards against a clear step that changes nothing, which would let the read pass
        // without restoring anything.
        ASSERT_NE(bare, expected) << text;
        EXPECT_EQ(readFailure(table.read, text, bare), "") << text;
        EXPECT_EQ(bare, expected) << text;
    }
}

TEST(ProjectTextTracks, TablesMustListEveryTrackInOrder)
{
    const auto song = tableSong();
    struct Case
    {
        TableWriter write;
        TableReader read;
        std::string keyword;
        std::string entry;
        std::string countMismatch;
        std::string identityMismatch;
    };
    // For each table, a count of 1 must fail on the count, 65 and -1 must hit the limit, and a
    // renamed "kit" entry must fail on identity.
    const Case cases[] = {
        { writeClipTracks, readClipTracks, "clipTracks", "clipTrack", "Pattern track count mismatch.",
          "Pattern track identity mismatch." },
        { writeEventTracks, readEventTracks, "eventTracks", "eventTrack", "Event track count mismatch.",
          "Event identity count mismatch." },
        { writePerformanceTracks, readPerformanceTracks, "performanceTracks", "performanceTrack",
          "Performance track count mismatch.", "Performance track identity mismatch." },
        { writeSharedKitTracks, readSharedKitTracks, "sharedKitTracks", "sharedKitTrack",
          "Shared kit track count mismatch.", "Shared kit track identity mismatch." },
        { writePresentationTracks, readPresentationTracks, "presentationTracks", "presentationTrack",
          "Track appearance count mismatch.", "Track appearance identity mismatch." },
        { writeStepRowTracks, readStepRowTracks, "stepRowTracks", "stepRowTrack",
          "Step row track count mismatch.", "Step row track identity mismatch." },
    };
    for (const auto& c : cases)
    {
        const auto text = tableText(c.write, song);
        auto target = song;
        EXPECT_EQ(readFailure(c.read, replaced(text, c.keyword + " 2", c.keyword + " 1"), target),
                  c.countMismatch);
        EXPECT_EQ(readFailure(c.read, replaced(text, c.keyword + " 2", c.keyword + " 65"), target), badCount);
        EXPECT_EQ(readFailure(c.read, replaced(text, c.keyword + " 2", c.keyword + " -1"), target), badCount);
        EXPECT_EQ(readFailure(c.read, replaced(text, c.entry + " \"kit\"", c.entry + " \"kot\""), target),
                  c.identityMismatch);
        // The same table of a song with 65 tracks is refused by its count, not read.
        auto crowded = song;
        crowded.tracks.resize(65);
        EXPECT_EQ(readFailure(c.read, replaced(text, c.keyword + " 2", c.keyword + " 65"), crowded),
                  badCount);
    }
}

TEST(ProjectTextTracks, EntriesMustMatchTheirTracksItems)
{
    const auto song = tableSong();
    auto target = song;
    // "t1" has two notes, one controller and two MIDI clips.
    const auto events = tableText(writeEventTracks, song);
    // The two numbers after the id are the track's note count and controller count, and lowering
    // either one must be refused.
    EXPECT_EQ(readFailure(readEventTracks, replaced(events, "eventTrack \"t1\" 2 1", "eventTrack \"t1\" 1 1"),
                          target),
              "Event identity count mismatch.");
    EXPECT_EQ(readFailure(readEventTracks, replaced(events, "eventTrack \"t1\" 2 1", "eventTrack \"t1\" 2 0"),
                          target),
              "Event identity count mismatch.");

    const auto performance = tableText(writePerformanceTracks, song);
    EXPECT_EQ(readFailure(readPerformanceTracks,
                          replaced(performance, "performanceTrack \"t1\" 2", "performanceTrack \"t1\" 3"),
                          target),
              "Performance track identity mismatch.");
    // Lowering this embedded count from 2 to 1 must fail as a placement count mismatch.
    EXPECT_EQ(readFailure(readPerformanceTracks, replaced(performance, " 99 2 ", " 99 1 "), target),
              "Performance placement count mismatch.");
    // An unknown placement id in the performance table is refused rather than ignored.
    EXPECT_EQ(readFailure(readPerformanceTracks,
                          replaced(performance, "\"clip-lead-2\" \"t1\"", "\"clip-lead-3\" \"t1\""), target),
              "Performance placement identity mismatch.");

    const auto presentation = tableText(writePresentationTracks, song);
    EXPECT_EQ(readFailure(readPresentationTracks,
                          replaced(presentation, "placementNames 2", "placementNames 1"), target),
              "Placement name count mismatch.");
    EXPECT_EQ(
        readFailure(readPresentationTracks,
                    replaced(presentation, "placementName \"clip-lead-2\"", "placementName \"clip-lead-1\""),
                    target),
        "Placement name identity mismatch.");
    // 16385 placement names are refused at the count.
    EXPECT_EQ(readFailure(readPresentationTracks,
                          replaced(presentation, "placementNames 2", "placementNames 16385"), target),
              badCount);
}

TEST(ProjectTextTracks, StepRowsAreWrittenByPitchAndReadWithoutRepeats)
{
    auto song = test::minimalProjectSong();
    auto& rows = song.tracks[0].stepRows;
    // Rows are keyed by pitch and inserted out of order, and the writer emits them by ascending
    // pitch: 36, 38, 42.
    rows[42] = { "Hat", false, false };
    rows[36] = { "Kick", true, false };
    rows[38] = { "", false, true };
    const auto text = tableText(writeStepRowTracks, song);
    EXPECT_EQ(text, "\nstepRowTracks 1\nstepRowTrack \"t1\" 3\nstepRow 36 \"Kick\" 1 0\nstepRow 38 \"\" 0 1"
                    "\nstepRow 42 \"Hat\" 0 0");

    auto target = song;
    // Renaming 38 to 36 gives two rows with one pitch, which the reader refuses.
    EXPECT_EQ(readFailure(readStepRowTracks, replaced(text, "stepRow 38", "stepRow 36"), target),
              "Duplicate step row pitch.");
    std::string many = "\nstepRowTracks 1\nstepRowTrack \"t1\" 129";
    // 129 rows are refused from the claimed count alone, before any row line is read.
    EXPECT_EQ(readFailure(readStepRowTracks, many, target), "Too many step row settings.");
    // Pitch 300 and a 128-byte name are both accepted by the reader. One more byte, 129, fails the
    // quoted-field length limit.
    std::string longest =
        "\nstepRowTracks 1\nstepRowTrack \"t1\" 1\nstepRow 300 \"" + std::string(128, 'x') + "\" 0 0";
    EXPECT_EQ(readFailure(readStepRowTracks, longest, target), "") << "ranges are the save check's";
    EXPECT_EQ(target.tracks[0].stepRows.at(300).name.size(), 128u);
    EXPECT_EQ(readFailure(readStepRowTracks, replaced(longest, "\"x", "\"xx"), target),
              "Damaged project: quoted field exceeds its 128 byte limit.");
}

std::string clipEntry(const std::string& trackId, int count, int firstId)
{
    // Clip ids run from firstId upward, so the ids of the two tracks' entries never repeat.
    std::string text = "\nclipTrack \"" + trackId + "\" " + std::to_string(count);
    for (int index = 0; index < count; ++index)
        text += "\nmidiClip \"c" + std::to_string(firstId + index) + "\" \"p\" 0 0 3840 0 0 0 0";
    return text;
}

TEST(ProjectTextTracks, PlacementBudgetsSpanTheDocument)
{
    Song song;
    song.tracks.resize(2);
    song.tracks[0].id = "a";
    song.tracks[1].id = "b";
    const auto header = std::string("\nclipTracks 2");
    // Pattern placements share a 16,384 budget across tracks: 8192 + 8192 passes and 8192 + 8193
    // is refused.
    EXPECT_EQ(
        readFailure(readClipTracks, header + clipEntry("a", 8192, 0) + clipEntry("b", 8192, 8192), song), "");
    EXPECT_EQ(song.tracks[1].midiClips.size(), 8192u);
    EXPECT_EQ(
        readFailure(readClipTracks, header + clipEntry("a", 8192, 0) + clipEntry("b", 8193, 8192), song),
        "Too many pattern placements.");

    // Track "a" owns 16,384 retained sources, which leaves no budget for "b": a count of 0 on "b"
    // passes and a count of 1 is refused.
    std::string kit = "\nsharedKitTracks 2\nsharedKitTrack \"a\" 1 \"\" -1 16384";
    for (int index = 0; index < 16384; ++index)
        kit += "\nsharedKitSource \"s\" \"p\" 0 0 3840 0 0 0 0 \"\" \"\"";
    EXPECT_EQ(readFailure(readSharedKitTracks, kit + "\nsharedKitTrack \"b\" 0 \"a\" 36 0", song), "");
    EXPECT_EQ(readFailure(readSharedKitTracks, kit + "\nsharedKitTrack \"b\" 0 \"a\" 36 1", song),
              "Too many retained drum source placements.");
    // The failed read still left "a" holding its 16,384 sources, because "a" was read before the
    // count on "b" was refused.
    EXPECT_EQ(song.tracks[0].sharedKitSources.size(), 16384u);
}

// Reads a "tracks" block of a document of the version, with an empty asset map.
std::string readTracksFailure(const std::string& text, std::int32_t version, Song& song)
{
    ProjectAssetMap assets;
    ReferencedAssetIds referenced;
    // The empty map and fresh budget mean these texts must hold no audio clips that need media.
    AudioClipReadBudget budget;
    const AudioClipReadContext context { version, assets, referenced, budget };
    return failureOf(
        [&]
        {
            auto in = projectTextInput(text + "\nnext");
            readTrackRecords(in, song, context);
            expectKeyword(in, "next");
        });
}

TEST(ProjectTextTracks, TrackRecordsFollowTheirVersion)
{
    const auto song = test::minimalProjectSong();
    auto withItems = song;
    withItems.tracks[0].notes = { Note {} };
    withItems.tracks[0].notes[0].regionId = "clip";
    withItems.tracks[0].instrument = test::pluginSlot("synth", true);
    const auto text = writtenBy([&](std::ostream& out) { writeTrackRecords(out, withItems); });
    Song read;
    // Version 14 reads every field that writeTrackRecords emits, including region ids and the
    // instrument slot.
    EXPECT_EQ(readTracksFailure(text, 14, read), "");
    EXPECT_EQ(read.tracks, withItems.tracks);

    // Version 5: no region identities, so the text after the note's fields is unexpected.
    EXPECT_EQ(readTracksFailure(text, 5, read), "Damaged project: expected 'controllers'.");
    // An instrument count of 2 and an effects count of 9 are both refused at the count.
    EXPECT_EQ(readTracksFailure(replaced(text, "instrument 1", "instrument 2"), 14, read), badCount);
    EXPECT_EQ(readTracksFailure(replaced(text, "effects 0", "effects 9"), 14, read), badCount);

    const std::string version1 =
        "\ntracks 1\ntrack \"t\" \"T\" 5 0 80 0.5 0 0 0 0 0\nnotes 0\ncontrollers 0\nphrases 0";
    EXPECT_EQ(readTracksFailure(version1, 1, read), "");
    EXPECT_FALSE(read.tracks[0].instrument.has_value());
    // 1025 tracks are refused at the count.
    EXPECT_EQ(readTracksFailure(replaced(version1, "tracks 1", "tracks 1025"), 1, read), badCount);
}

TEST(ProjectTextTracks, NotesControllersAndPhrasesShareOneBudget)
{
    // Track "a" holds two notes and one controller.
    std::string text = "\ntracks 2\ntrack \"a\" \"A\" 5 0 80 0.5 0 0 0 0 0\ntrackKind 0\nnotes 2";
    text += "\nnote 0 1 60 90 0 \"\"\nnote 0 1 60 90 0 \"\"\ncontrollers 1\ncontroller 0 1 1 \"\"\nphrases 0";
    text += "\ninstrument 0\neffects 0\naudioClips 0";
    text += "\ntrack \"b\" \"B\" 5 0 80 0.5 0 0 0 0 0\ntrackKind 0\nnotes 0\ncontrollers 0\nphrases COUNT";
    Song read;
    // The first track's three items count against the second's.
    EXPECT_EQ(readTracksFailure(replaced(text, "COUNT", "999997"), 14, read),
              "Damaged project: expected 'phrase'.");
    EXPECT_EQ(readTracksFailure(replaced(text, "COUNT", "999998"), 14, read), badCount);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
