/*
 * Tests syncPatternsFromPerformance, which compares an edited song with the song before the edit
 * and writes changes to rendered notes and controllers back into the patterns those clips place.
 * Each test renders placements with expandPatternPlacements, copies the result as the earlier
 * song, edits the track performance and then calls sync. It checks pattern notes, revisions, newly
 * made clips and the re-rendered performance, or the refusal message. Covered cases are linked
 * placements, looping repeats, clips that cut notes, notes drawn outside clips, controller events,
 * and edits that must be refused.
 */
#include "document/patterns/PerformanceSync.h"

#include "document/edits/NoteEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::controllerEvent;
using test::makeClip;
using test::makePattern;
using test::patternNote;
using test::refusalOf;

// One bar in ticks; patterns, clip starts and lengths below are written as multiples of it.
constexpr std::int64_t bar = 3840;

// Track "t1" of a 16-bar song places pattern "p" (n1 at 10 on 60, n2 at 1,930 on 64) at bars 0
// and 4 through clips "a" and "b", rendered.
Song linkedSong()
{
    auto song = test::patternSong();
    auto pattern = makePattern("p", bar);
    // At grid 240, n1 at 10 snaps to 0 and n2 at 1930 snaps to 1920; the quantize tests expect
    // these values.
    pattern.notes = { patternNote(10, 480, 60, "n1"), patternNote(1930, 480, 64, "n2") };
    song.patterns.push_back(pattern);
    // Clip b starts at 4 * 3840 = 15,360, so its rendered copies of n1 and n2 start at 15,370 and
    // 17,290.
    song.tracks[0].midiClips = { makeClip("a", "p", 0, bar), makeClip("b", "p", 4 * bar, bar) };
    expandPatternPlacements(song);
    return song;
}

// Collects only the start ticks, in order, so a whole note list can be compared with one vector.
std::vector<std::int64_t> starts(const std::vector<Note>& notes)
{
    std::vector<std::int64_t> result;
    for (const auto& note : notes)
        result.push_back(note.start);
    return result;
}

// Quantizes track 0 over [from, to) at grid 240 and carries the edit into the patterns, as the
// arrangement's quantize command does.
void quantizeAndSync(Song& song, std::int64_t from, std::int64_t to)
{
    // The copy must be taken before quantizing, because sync finds the edit by comparing against
    // it.
    const auto before = song;
    quantizeNoteStarts(song, 0, from, to, 240);
    syncPatternsFromPerformance(song, before);
}

TEST(PerformanceSync, OnlyAPurePerformanceEditOfAPatternSongIsCarried)
{
    auto plain = test::patternSong();
    plain.tracks[0].notes = { patternNote(10, 100, 60) };
    auto edited = plain;
    edited.tracks[0].notes[0].start = 20;
    auto kept = edited;
    // A song without patterns has nothing to write back, so sync leaves the edit untouched.
    syncPatternsFromPerformance(kept, plain);
    EXPECT_EQ(kept, edited) << "no patterns";

    const auto song = linkedSong();
    auto withPattern = song;
    withPattern.tracks[0].notes[0].start = 0;
    // A pattern renamed in the same step makes this no longer a pure performance edit, so the song
    // is left as edited.
    withPattern.patterns[0].name = "renamed";
    kept = withPattern;
    syncPatternsFromPerformance(kept, song);
    EXPECT_EQ(kept, withPattern) << "a pattern changed too";

    auto withClip = song;
    withClip.tracks[0].notes[0].start = 0;
    withClip.tracks[0].midiClips[1].transpose = 1;
    kept = withClip;
    syncPatternsFromPerformance(kept, song);
    EXPECT_EQ(kept, withClip) << "a clip changed too";

    kept = song;
    syncPatternsFromPerformance(kept, song);
    EXPECT_EQ(kept, song) << "nothing changed";
}

TEST(PerformanceSync, QuantizingLinkedPlacementsAlikeChangesThePatternOnce)
{
    auto song = linkedSong();
    // The range covers both clips, so both placements change alike and the pattern is revised
    // once, keeping note id n1.
    quantizeAndSync(song, 0, 16 * bar);
    const auto& pattern = *song.findPattern("p");
    EXPECT_EQ(pattern.revision, 1u);
    EXPECT_EQ(starts(pattern.notes), (std::vector<std::int64_t> { 0, 1920 }));
    EXPECT_EQ(pattern.notes[0].id, "n1");
    EXPECT_EQ(starts(song.tracks[0].notes), (std::vector<std::int64_t> { 0, 1920, 4 * bar, 4 * bar + 1920 }));
}

TEST(PerformanceSync, AnEditOfOnePlacementIsFollowedByTheOthers)
{
    auto song = linkedSong();
    // Only clip a is quantized, yet re-rendering from the changed pattern also moves clip b's
    // notes to 4 * bar and 4 * bar + 1920.
    quantizeAndSync(song, 0, 4 * bar); // only clip "a"
    EXPECT_EQ(song.findPattern("p")->revision, 1u);
    EXPECT_EQ(starts(song.tracks[0].notes), (std::vector<std::int64_t> { 0, 1920, 4 * bar, 4 * bar + 1920 }));

    auto differently = linkedSong();
    const auto before = differently;
    differently.tracks[0].notes[0].start = 0;
    // Clip a's n1 moves back by 10 while clip b's moves forward by 10, so the two placements
    // disagree about the source.
    differently.tracks[0].notes[2].start = 4 * bar + 20;
    const auto edited = differently;
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(differently, before); }),
              "Two linked placements were edited differently. Make one unique before applying this edit.");
    EXPECT_EQ(differently, edited) << "a refusal leaves the edited song as it was";
}

TEST(PerformanceSync, RepeatedInstancesOfALoopingClipMoveTogetherOrNotAtAll)
{
    auto song = test::patternSong();
    auto pattern = makePattern("p", bar);
    pattern.notes = { patternNote(100, 200, 60, "n1"), patternNote(2000, 200, 62, "n2") };
    song.patterns.push_back(pattern);
    // A three-bar looping clip over a one-bar pattern renders three repeats of two notes, and each
    // repeat keeps the source ids, so instances finds three indices per id.
    auto clip = makeClip("loop", "p", 0, 3 * bar);
    clip.loop = true;
    song.tracks[0].midiClips = { clip };
    expandPatternPlacements(song);
    const auto& rendered = song.tracks[0].notes;
    ASSERT_EQ(rendered.size(), 6u);
    const auto instances = [&](const std::string& id)
    {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < rendered.size(); ++i)
            if (rendered[i].id == id)
                found.push_back(i);
        return found;
    };

    auto oneMoved = song;
    // Only the second repeat of n1 moves, so the repeats disagree.
    oneMoved.tracks[0].notes[instances("n1")[1]].start += 10;
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(oneMoved, song); }),
              "Repeated instances contain conflicting note edits. Edit the source in Pattern mode.");

    auto oneRemoved = song;
    oneRemoved.tracks[0].notes.erase(oneRemoved.tracks[0].notes.begin() +
                                     static_cast<std::ptrdiff_t>(instances("n1")[1]));
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(oneRemoved, song); }),
              "Edit repeated notes in Pattern mode, or make a separate variation first.");

    auto allMoved = song;
    // Moving every repeat of n1 by 10 moves the source note from 100 to 110.
    for (const auto i : instances("n1"))
        allMoved.tracks[0].notes[i].start += 10;
    syncPatternsFromPerformance(allMoved, song);
    EXPECT_EQ(starts(allMoved.findPattern("p")->notes), (std::vector<std::int64_t> { 110, 2000 }));

    auto allRemoved = song;
    // Removing every n1 drops it from the source; re-rendering leaves the three repeats of n2.
    erase_if(allRemoved.tracks[0].notes, [](const Note& note) { return note.id == "n1"; });
    syncPatternsFromPerformance(allRemoved, song);
    const auto& left = allRemoved.findPattern("p")->notes;
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "n2");
    EXPECT_EQ(allRemoved.tracks[0].notes.size(), 3u);
}

TEST(PerformanceSync, AnUnmovedInstanceCutByTheClipKeepsItsSourcePlace)
{
    // The clip starts half-way into n1, so the performance holds a shortened n1 at the clip start.
    auto song = test::patternSong();
    auto pattern = makePattern("p", bar);
    pattern.notes = { patternNote(0, 960, 60, "n1"), patternNote(1920, 480, 64, "n2") };
    song.patterns.push_back(pattern);
    // The clip starts at bar 1, lasts 3360 ticks and reads from source tick 480, so n1 (0 to 960)
    // is rendered at bar 1 with 960 - 480 = 480 ticks left.
    auto clip = makeClip("c", "p", bar, bar - 480);
    clip.sourceOffset = 480;
    song.tracks[0].midiClips = { clip };
    expandPatternPlacements(song);
    auto edited = song;
    auto& cut = edited.tracks[0].notes[0];
    ASSERT_EQ(cut.start, bar);
    ASSERT_EQ(cut.length, 480);
    // Only velocity changes, so the source keeps its own start and length while taking velocity
    // 30.
    cut.velocity = 30;
    syncPatternsFromPerformance(edited, song);
    const auto& n1 = edited.findPattern("p")->notes[0];
    EXPECT_EQ(n1.start, 0);
    EXPECT_EQ(n1.length, 960);
    EXPECT_EQ(n1.velocity, 30);
}

TEST(PerformanceSync, NotesDrawnOutsideEveryClipGetAFourBarPatternAndClip)
{
    auto song = linkedSong();
    // The arrangement now ends at 7 * 3840 = 26,880 ticks, which limits the length of the clip
    // made below.
    song.arrangementBars = 7;
    auto edited = song;
    edited.tracks[0].notes.push_back(patternNote(4 * bar + 100, 200, 71)); // inside clip "b": joins it
    // No clip covers bar 6, so a clip is made for the four-bar block from bar 4; it is cut to
    // three bars by the arrangement end, and its notes land at 6 * bar + 100 - 4 * bar = 2 * bar +
    // 100.
    edited.tracks[0].notes.push_back(patternNote(6 * bar + 100, 200, 70));
    edited.tracks[0].notes.push_back(patternNote(6 * bar + 500, 200, 72)); // finds the new clip
    syncPatternsFromPerformance(edited, song);

    const auto& clips = edited.tracks[0].midiClips;
    ASSERT_EQ(clips.size(), 3u);
    const auto& made = clips[2];
    EXPECT_EQ(made.id.rfind("clip-", 0), 0u) << made.id;
    EXPECT_EQ(made.start, 4 * bar) << "bar 4, the block that holds bar 6";
    EXPECT_EQ(made.length, 3 * bar) << "cut at the arrangement end";
    const auto* pattern = edited.findPattern(made.patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "t1 pattern");
    EXPECT_EQ(pattern->revision, 1u);
    EXPECT_EQ(starts(pattern->notes), (std::vector<std::int64_t> { 2 * bar + 100, 2 * bar + 500 }));
    EXPECT_FALSE(pattern->notes[0].id.empty());
    EXPECT_EQ(pattern->meters, (std::vector<MeterPoint> { MeterPoint { 0, 4, 4, {} } }));
    const auto& p = *edited.findPattern("p");
    // Pattern p is also revised because the note drawn into clip b was added to it at source tick
    // 100.
    EXPECT_EQ(p.revision, 1u);
    ASSERT_EQ(p.notes.size(), 3u);
    EXPECT_EQ(p.notes[1].start, 100) << "the note drawn into clip b, in source time";
    EXPECT_EQ(p.notes[1].pitch, 71);

    // Tick -1 lies before the arrangement and 7 * bar at its end; both are refused.
    for (const auto tick : { std::int64_t { -1 }, std::int64_t { 7 * bar } })
    {
        auto outside = song;
        outside.tracks[0].notes.push_back(patternNote(tick, 10, 70));
        EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(outside, song); }),
                  "Draw notes inside the arrangement.")
            << tick;
    }
}

TEST(PerformanceSync, DrawnControllerEventsJoinTheClipThatPlaysThem)
{
    auto song = test::patternSong(2);
    song.patterns.push_back(makePattern("p", bar));
    // Clip a covers the first bar and b the second, so tick 2 * bar is the end of clip b.
    song.tracks[0].midiClips = { makeClip("a", "p", 0, bar), makeClip("b", "p", bar, bar) };
    expandPatternPlacements(song);

    auto atEnd = song;
    atEnd.tracks[0].controllers.push_back(controllerEvent(2 * bar, 1, 90));
    syncPatternsFromPerformance(atEnd, song);
    const auto& events = atEnd.findPattern("p")->controllers;
    ASSERT_EQ(events.size(), 1u);
    // An event at a clip's end is accepted at the pattern length, just as validation accepts
    // controllers there.
    EXPECT_EQ(events[0].tick, bar) << "the event at the very end joins clip b at its source end";
    EXPECT_EQ(events[0].value, 90);

    auto gap = test::patternSong(2);
    gap.patterns.push_back(makePattern("p", bar));
    gap.tracks[0].midiClips = { makeClip("a", "p", 0, 960) };
    expandPatternPlacements(gap);
    auto outside = gap;
    outside.tracks[0].controllers.push_back(controllerEvent(1000, 1, 90));
    // Tick 1000 lies after clip a ends at 960; unlike notes, controllers get no new pattern or
    // clip.
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(outside, gap); }),
              "Draw controller automation inside an existing pattern.");
}

TEST(PerformanceSync, ControllerEditsReachTheSourceAndPedalReleasesStayRendered)
{
    auto song = test::patternSong();
    auto pattern = makePattern("p", bar);
    pattern.controllers = { controllerEvent(0, 64, 127, "sustain"), controllerEvent(960, 1, 20, "mod") };
    song.patterns.push_back(pattern);
    // The 1920-tick clip cuts the pattern while the sustain event at tick 0 is held, so expansion
    // adds a release event, giving three rendered controllers.
    song.tracks[0].midiClips = { makeClip("a", "p", 0, 1920) }; // cuts the pattern: a pedal release
    expandPatternPlacements(song);
    ASSERT_EQ(song.tracks[0].controllers.size(), 3u);

    auto edited = song;
    for (auto& event : edited.tracks[0].controllers)
        if (event.id == "mod")
        {
            event.tick = 1000;
            event.value = 30;
        }
    // A new event at 1500 falls inside clip a and is appended to the source.
    edited.tracks[0].controllers.push_back(controllerEvent(1500, 7, 100));
    syncPatternsFromPerformance(edited, song);
    const auto& events = edited.findPattern("p")->controllers;
    ASSERT_EQ(events.size(), 3u) << "the release at the clip end is not written back";
    EXPECT_EQ(events[0].id, "sustain");
    EXPECT_EQ(events[1].id, "mod");
    EXPECT_EQ(events[1].tick, 1000);
    EXPECT_EQ(events[1].value, 30);
    EXPECT_EQ(events[2].tick, 1500);
    EXPECT_EQ(events[2].controller, 7);
}

TEST(PerformanceSync, ProtectedOrBrokenPerformanceEditsAreRefused)
{
    auto locked = linkedSong();
    locked.patterns[0].notes[0].locked = true;
    // Rendered again so that the earlier song's performance is built from the pattern that has the
    // locked note.
    expandPatternPlacements(locked);
    auto moved = locked;
    moved.tracks[0].notes[0].start = 0;
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(moved, locked); }),
              "This edit would change a locked pattern note.");

    const auto song = linkedSong();
    auto orphan = song;
    // A note whose region no longer names any clip cannot be mapped to a pattern.
    orphan.tracks[0].notes[0].regionId = "gone";
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(orphan, song); }),
              "This MIDI edit references a missing clip.");

    auto phrases = song;
    phrases.tracks[0].notes[0].start = 0;
    // Changing a phrase in the same step as a performance edit is refused.
    phrases.tracks[0].phrases[0].label = "renamed";
    EXPECT_EQ(
        refusalOf([&] { syncPatternsFromPerformance(phrases, song); }),
        "This operation changes legacy phrase structure. Use the pattern clip tools for linked patterns.");

    auto atLimit = linkedSong();
    // Another revision would overflow the counter, so any edit carried into this pattern is
    // refused.
    atLimit.patterns[0].revision = std::numeric_limits<std::uint64_t>::max();
    auto limited = atLimit;
    limited.tracks[0].notes[0].start = 0;
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(limited, atLimit); }),
              "Pattern revision limit reached.");

    auto clipLocked = linkedSong();
    // Clip b is locked while clip a is edited; the edit would re-render b as well, so it is
    // refused.
    clipLocked.tracks[0].midiClips[1].locked = true;
    auto other = clipLocked;
    other.tracks[0].notes[0].start = 0;
    EXPECT_EQ(refusalOf([&] { syncPatternsFromPerformance(other, clipLocked); }),
              "Unlock this MIDI clip before editing.")
        << "an edit reaches every placement of the pattern";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
