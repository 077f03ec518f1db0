/*
 * Tests trackMidiRegions, which divides one MIDI track's notes and controllers into regions, and
 * makeRegionId, which hands out generated region ids. Each test builds a one-track song with
 * songWith and trackWith and calls the function for track 0. It compares the result through
 * expectRegions against Expected rows, each giving bounds, name, id and the indexes of the events
 * a region holds. The regions come from clips when the track has them. Otherwise they come from
 * phrases, from events tagged with their own region id, and from four-bar blocks for what is left.
 * Refusals are read as text through refusal, which returns "accepted" when nothing is thrown.
 */
#include "document/edits/MidiRegions.h"
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Ticks per 4/4 bar; the 3/4 test uses 2880 instead.
constexpr std::int64_t bar = 3840;

// Only std::runtime_error is caught, so any other exception escapes and fails the test.
template <typename Call>
std::string refusal(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

// Notes default to 240 ticks and no region id, which leaves them to clips, phrases or blocks.
Note note(std::int64_t start, std::int64_t length = 240, std::string regionId = {})
{
    Note n;
    n.start = start;
    n.length = length;
    n.regionId = std::move(regionId);
    return n;
}

ControllerEvent cc(std::int64_t tick, std::int32_t number, std::int32_t value, std::string regionId = {})
{
    return ControllerEvent { tick, number, value, std::move(regionId), {} };
}

Phrase phrase(std::int64_t start, std::int64_t length, std::string id = {}, std::string label = "Verse")
{
    return Phrase { start, length, std::move(label), std::move(id) };
}

MidiClip clip(std::string id, std::string patternId, std::int64_t start, std::int64_t length,
              std::string name = {})
{
    MidiClip c;
    c.id = std::move(id);
    c.patternId = std::move(patternId);
    c.start = start;
    c.length = length;
    c.name = std::move(name);
    return c;
}

// A 16-bar 4/4 song with one MIDI track.
Song songWith(Track track, std::int32_t bars = 16)
{
    Song song;
    song.arrangementBars = bars;
    // The id is forced to "keys" whatever the passed track held.
    track.id = "keys";
    song.tracks.push_back(std::move(track));
    return song;
}

Track trackWith(std::vector<Note> notes, std::vector<ControllerEvent> controllers = {},
                std::vector<Phrase> phrases = {})
{
    Track track;
    track.notes = std::move(notes);
    track.controllers = std::move(controllers);
    track.phrases = std::move(phrases);
    return track;
}

struct Expected
{
    std::int64_t start;
    std::int64_t length;
    std::string name;
    std::string id;
    std::vector<std::uint64_t> notes;
    std::vector<std::uint64_t> controllers;
};

void expectRegions(const std::vector<MidiRegion>& regions, const std::vector<Expected>& expected)
{
    // Sizes are asserted first so the loop never indexes past either vector, and each failure
    // reports its region index.
    ASSERT_EQ(regions.size(), expected.size());
    for (std::size_t i = 0; i < regions.size(); ++i)
    {
        EXPECT_EQ(regions[i].start, expected[i].start) << i;
        EXPECT_EQ(regions[i].length, expected[i].length) << i;
        EXPECT_EQ(regions[i].name, expected[i].name) << i;
        EXPECT_EQ(regions[i].id, expected[i].id) << i;
        EXPECT_EQ(regions[i].noteIndexes, expected[i].notes) << i;
        EXPECT_EQ(regions[i].controllerIndexes, expected[i].controllers) << i;
    }
}

TEST(MidiRegions, OnlyMidiInstrumentTracksHaveRegions)
{
    // Index 0 is a default track and index 1 an audio track, so 2 and -1 are out of range.
    auto song = songWith(Track {});
    Track audio;
    audio.trackKind = 1;
    song.tracks.push_back(audio);
    EXPECT_EQ(refusal([&] { (void)trackMidiRegions(song, 1); }),
              "MIDI regions need a MIDI instrument track.");
    EXPECT_EQ(refusal([&] { (void)trackMidiRegions(song, 2); }), "Select an existing MIDI track.");
    EXPECT_EQ(refusal([&] { (void)trackMidiRegions(song, -1); }), "Select an existing MIDI track.");
    // A MIDI track with no events yields no regions rather than a refusal.
    EXPECT_TRUE(trackMidiRegions(song, 0).empty());
}

TEST(MidiRegions, ATrackWithClipsHasOneRegionPerClip)
{
    auto track = trackWith(
        { note(7680, 240, "c2"), note(0, 240, "c1"), note(100, 240, "elsewhere"), note(7700, 240, "c2") },
        { cc(0, 1, 5, "c1"), cc(7680, 1, 5, "c2") });
    // The clips are listed out of order and come back sorted by start. Each region takes its
    // clip's name or, when that is empty, the pattern's name.
    track.midiClips = { clip("c2", "bass", 7680, 3840, "Drop"), clip("c1", "bass", 0, 3840) };
    auto song = songWith(track);
    MidiPattern pattern;
    pattern.id = "bass";
    pattern.name = "Bass line";
    song.patterns.push_back(pattern);

    // Indexes point into track.notes: "c2" owns notes 0 and 3, while note 2, tagged "elsewhere",
    // lands in no region because clips decide the regions here.
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 3840, "Bass line", "c1", { 1 }, { 0 } },
                                                 { 7680, 3840, "Drop", "c2", { 0, 3 }, { 1 } },
                                             });
}

TEST(MidiRegions, ClipsAreCheckedForTheirPatternThenTheirId)
{
    Track track;
    // Both clips share id "c1" but reference an existing pattern, so the duplicate-id check is
    // what fires.
    track.midiClips = { clip("c1", "bass", 0, 3840), clip("c1", "bass", 3840, 3840) };
    auto song = songWith(track);
    MidiPattern bass;
    bass.id = "bass";
    bass.name = "Bass";
    bass.length = 3840;
    song.patterns.push_back(bass);
    EXPECT_EQ(refusal([&] { (void)trackMidiRegions(song, 0); }),
              "This track contains duplicate MIDI clip IDs.");

    // With the ids still duplicated, a missing pattern is reported instead, so the pattern check
    // runs first.
    song.tracks[0].midiClips[1].patternId = "gone";
    EXPECT_EQ(refusal([&] { (void)trackMidiRegions(song, 0); }),
              "This MIDI clip references a missing pattern.");
}

TEST(MidiRegions, LooseNotesFallIntoFourBarBlocks)
{
    // Notes at 0 and at 3 bars share block 0–4, and the note at 4 bars + 100 starts block 4–8. The
    // empty blocks from 8 to 16 bars produce no region.
    const auto song = songWith(trackWith({ note(0), note(4 * bar + 100), note(3 * bar) }));
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 4 * bar, "MIDI region", "region-1", { 0, 2 }, {} },
                                                 { 4 * bar, 4 * bar, "MIDI region", "region-2", { 1 }, {} },
                                             });
}

TEST(MidiRegions, ANoteRingingPastItsBlockStretchesThatBlock)
{
    // The first note rings from bar 3 to bar 5, so its block grows to 5 bars, while the next block
    // still starts at bar 4 and overlaps it.
    const auto song = songWith(trackWith({ note(3 * bar, 2 * bar), note(4 * bar) }));
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 5 * bar, "MIDI region", "region-1", { 0 }, {} },
                                                 { 4 * bar, 4 * bar, "MIDI region", "region-2", { 1 }, {} },
                                             });
}

TEST(MidiRegions, BlocksFollowTheSongsMeterAndEndAtTheArrangementEnd)
{
    // With zero bars the end comes from explicitEndTick; a 3/4 bar is 2880 ticks, so each block is
    // 11520.
    auto song = songWith(trackWith({ note(0), note(4 * 2880) }), 0);
    song.meters = { MeterPoint { 0, 3, 4, {} } };
    // The end falls 1000 ticks into the second block, which is cut to that length.
    song.explicitEndTick = 4 * 2880 + 1000;
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 4 * 2880, "MIDI region", "region-1", { 0 }, {} },
                                                 { 4 * 2880, 1000, "MIDI region", "region-2", { 1 }, {} },
                                             });
}

TEST(MidiRegions, PhrasesClaimTheirSpanAndTheLaterStartWinsInAnOverlap)
{
    // Phrase "verse" covers bars 2-5; "fill" overlaps its end.
    const auto song = songWith(
        trackWith({ note(2 * bar), note(bar), note(5 * bar), note(6 * bar), note(7 * bar), note(8 * bar) },
                  {}, { phrase(2 * bar, 4 * bar, "verse"), phrase(5 * bar, 3 * bar, "fill", "Fill") }));
    // Note 1 lies outside every phrase and makes block 0–4, which keeps its full length although
    // "verse" overlaps it. Note 2, at bar 5, is inside both phrases and goes to "fill", the later
    // start. Block 4–8 is left with nothing and yields no region, and note 5 opens region-2.
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 4 * bar, "MIDI region", "region-1", { 1 }, {} },
                                                 { 2 * bar, 4 * bar, "Verse", "verse", { 0 }, {} },
                                                 { 5 * bar, 3 * bar, "Fill", "fill", { 2, 3, 4 }, {} },
                                                 { 8 * bar, 4 * bar, "MIDI region", "region-2", { 5 }, {} },
                                             });
}

TEST(MidiRegions, OfTwoPhrasesStartingTogetherTheLaterOneWins)
{
    const auto song = songWith(trackWith({ note(bar), note(3 * bar) }, {},
                                         { phrase(0, 4 * bar, "long"), phrase(0, 2 * bar, "short") }));
    // With equal starts, the later list entry "short" takes the note at bar 1, "long" keeps the
    // note at bar 3, and the regions stay in list order.
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 4 * bar, "Verse", "long", { 1 }, {} },
                                                 { 0, 2 * bar, "Verse", "short", { 0 }, {} },
                                             });
}

TEST(MidiRegions, EventsCarryingUnknownRegionIdsMakeTheirOwnRegion)
{
    const auto song = songWith(trackWith({ note(bar + 10, 240, "take-7"), note(bar + 500, 100, "take-7") },
                                         { cc(bar + 900, 1, 3, "take-7"), cc(16 * bar, 1, 0, "tail") }));
    // take-7 runs from its first event to the end of its last: the notes end at bar + 510 and bar
    // + 600 and the controller sits at bar + 900, so 900 - 10 = 890 ticks. The "tail" controller
    // on the arrangement end gets a one-tick region just before that end.
    expectRegions(trackMidiRegions(song, 0), {
                                                 { bar + 10, 890, "MIDI region", "take-7", { 0, 1 }, { 0 } },
                                                 { 16 * bar - 1, 1, "MIDI region", "tail", {}, { 1 } },
                                             });
}

TEST(MidiRegions, GeneratedIdsSkipIdsAlreadyInUse)
{
    const auto song = songWith(trackWith({ note(0), note(8 * bar, 240, "region-2") }, {},
                                         { phrase(4 * bar, bar, "region-1"), phrase(5 * bar, bar) }));
    // Ids already in use are region-2 (note) and region-1 (phrase). The unnamed phrase is numbered
    // before the block and takes region-3, leaving region-4 for the block at bar 0.
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 4 * bar, "MIDI region", "region-4", { 0 }, {} },
                                                 { 4 * bar, bar, "Verse", "region-1", {}, {} },
                                                 { 5 * bar, bar, "Verse", "region-3", {}, {} },
                                                 { 8 * bar, 240, "MIDI region", "region-2", { 1 }, {} },
                                             });

    std::unordered_set<std::string> used { "region-1", "region-3" };
    // The first call tries 2 and returns it, and the second skips the used 3 and returns 4,
    // leaving counter at the last number issued.
    std::uint64_t counter = 1;
    EXPECT_EQ(makeRegionId(used, counter), "region-2");
    EXPECT_EQ(makeRegionId(used, counter), "region-4");
    EXPECT_EQ(counter, 4u);
}

TEST(MidiRegions, APedalReleaseStaysWithItsPress)
{
    // Sustain pressed in bar 3, released in bar 5; a modulation change in bar 5 goes to its block.
    const auto song =
        songWith(trackWith({ note(0) }, { cc(5 * bar, 64, 0), cc(3 * bar, 64, 127), cc(5 * bar, 1, 9) }));
    // Controller 0 is the release at bar 5, 1 the press at bar 3 and 2 the modulation change. The
    // release joins its press's block, stretching it to 5 bars, with the indexes listed by tick.
    // The modulation change goes to block 4–8.
    expectRegions(trackMidiRegions(song, 0), {
                                                 { 0, 5 * bar, "MIDI region", "region-1", { 0 }, { 1, 0 } },
                                                 { 4 * bar, 4 * bar, "MIDI region", "region-2", {}, { 2 } },
                                             });
}

TEST(MidiRegions, EventsMustLieInsideTheArrangement)
{
    struct Case
    {
        const char* what;
        Track track;
        std::string message;
    };
    // A controller may sit exactly on the 16-bar end, but a note must end by it, so a note
    // starting there or having zero length is refused.
    const std::int64_t end = 16 * bar;
    const std::vector<Case> cases {
        { "controller on the end", trackWith({}, { cc(end, 7, 100) }), "accepted" },
        { "controller past the end", trackWith({}, { cc(end + 1, 7, 100) }),
          "A MIDI event lies outside the arrangement." },
        { "held pedal past the end", trackWith({}, { cc(0, 64, 127), cc(end + 1, 64, 0) }),
          "A MIDI controller lies outside the arrangement." },
        { "note on the end", trackWith({ note(end, 1) }), "A MIDI note lies outside the arrangement." },
        { "note past the end", trackWith({ note(end - 10, 11) }),
          "A MIDI note lies outside the arrangement." },
        { "note up to the end", trackWith({ note(end - 10, 10) }), "accepted" },
        { "empty note", trackWith({ note(0, 0) }), "A MIDI note lies outside the arrangement." },
        { "phrase of no length", trackWith({}, {}, { phrase(0, 0) }), "Invalid MIDI region bounds." },
        { "phrase past the end", trackWith({}, {}, { phrase(end - bar, bar + 1) }),
          "Invalid MIDI region bounds." },
        { "duplicate phrase ids", trackWith({}, {}, { phrase(0, bar, "a"), phrase(bar, bar, "a") }),
          "This track contains duplicate MIDI region IDs." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { (void)trackMidiRegions(songWith(c.track), 0); }), c.message) << c.what;

    // A controller on the end belongs to the last block, 12–16 bars.
    const auto regions = trackMidiRegions(songWith(trackWith({}, { cc(end, 7, 100) })), 0);
    expectRegions(regions, { { 12 * bar, 4 * bar, "MIDI region", "region-1", {}, { 0 } } });
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
