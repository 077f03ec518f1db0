/*
 * Exercises expandPatternPlacements and expandTrackPlacements, which render each track's MIDI
 * clips into that track's notes, controller events and phrases. A clip maps its span onto the
 * pattern through sourceOffset and plays it once or loops it. It cuts notes at the window end,
 * moves earlier controllers to the window start and releases pressed pedals at every edge. Further
 * tests pin the output order, the reuse of unchanged lists, and the work and size limits, whose
 * refusals leave the song unchanged. The helpers reduce tracks to plain spans and triples so
 * expectations compare values.
 */
#include "document/patterns/PatternExpansion.h"

#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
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

// A note's start and length, compared as a pair with the defaulted equality.
struct Span
{
    std::int64_t start;
    std::int64_t length;

    bool operator==(const Span&) const = default;
};

// Rendered note spans in stored order, so expectations check ordering as well as content.
std::vector<Span> noteSpans(const Track& track)
{
    std::vector<Span> spans;
    for (const auto& note : track.notes)
        spans.push_back({ note.start, note.length });
    return spans;
}

// (tick, controller, value) of every rendered controller event.
std::vector<std::vector<std::int64_t>> events(const Track& track)
{
    std::vector<std::vector<std::int64_t>> result;
    for (const auto& event : track.controllers)
        result.push_back({ event.tick, event.controller, event.value });
    return result;
}

// Builds a patternSong with the given bar count, adds the pattern and places the clip on the first
// track without expanding, so each test decides when rendering happens.
Song songWith(MidiPattern pattern, MidiClip clip, std::int32_t bars = 16)
{
    auto song = test::patternSong(bars);
    song.patterns.push_back(std::move(pattern));
    song.tracks[0].midiClips.push_back(std::move(clip));
    return song;
}

TEST(PatternExpansion, LoopingClipPlaysWholePassesAndCutsTheLast)
{
    auto pattern = makePattern("p", 3840);
    auto source = patternNote(1800, 400, 60, "n");
    source.probability = 0.5f;
    source.ratchets = 3;
    source.variationSeed = 77;
    pattern.notes = { source };
    auto clip = makeClip("c", "p", 0, 9600);
    clip.loop = true;
    clip.transpose = -2;
    auto song = songWith(pattern, clip);
    expandPatternPlacements(song);

    const auto& track = song.tracks[0];
    // Passes start at 0, 3,840 and 7,680, so the note lands at 1,800, 5,640 and 9,480. The last
    // copy is cut to 9,600 - 9,480 = 120 ticks.
    EXPECT_EQ(noteSpans(track), (std::vector<Span> { { 1800, 400 }, { 5640, 400 }, { 9480, 120 } }));
    for (const auto& note : track.notes)
    {
        // Every copy takes the transpose (60 - 2 = 58) and the clip id as region, and keeps the
        // source id, probability, ratchets and seed, so repeated passes share one note id.
        EXPECT_EQ(note.pitch, 58);
        EXPECT_EQ(note.regionId, "c");
        EXPECT_EQ(note.id, "n");
        EXPECT_EQ(note.probability, 0.5f);
        EXPECT_EQ(note.ratchets, 3);
        EXPECT_EQ(note.variationSeed, 77u);
    }
    ASSERT_EQ(track.phrases.size(), 1u);
    // One phrase spans the whole looping clip and is labelled with the pattern name.
    EXPECT_EQ(track.phrases[0], (Phrase { 0, 9600, "p", "c" }));
}

TEST(PatternExpansion, SourceWindowsShiftAndCutThePattern)
{
    struct Case
    {
        const char* what;
        std::int64_t clipStart;
        std::int64_t clipLength;
        std::int64_t offset;
        bool loop;
        std::vector<Span> notes;
    };
    // Notes at [0, 960) and [2400, 3360) of a 3,840-tick pattern.
    const std::vector<Case> cases = {
        { "negative offset starts the pattern late",
          3840,
          3840,
          -960,
          false,
          { { 4800, 960 }, { 7200, 480 } } },
        { "positive offset skips into the pattern",
          3840,
          3840,
          480,
          false,
          { { 3840, 480 }, { 5760, 960 } } },
        { "without loop the pattern plays once", 0, 7680, 0, false, { { 0, 960 }, { 2400, 960 } } },
        { "looping with a negative offset",
          3840,
          3840,
          -960,
          true,
          { { 3840, 480 }, { 4800, 960 }, { 7200, 480 } } },
        { "looping with an offset past the length", 0, 3840, 4800, true, { { 1440, 960 }, { 2880, 960 } } },
    };
    // Clip tick t plays pattern tick t + offset, wrapped by the pattern length when looping. With
    // -960 and looping, the clip opens at pattern tick 2,880, inside the note at 2,400, and
    // renders a 480-tick fragment at 3,840. Offset 4,800 wraps to 960: the note at 0 has ended
    // there, the one at 2,400 lands at 1,440, and the note at 0 returns at 2,880 on the next pass.
    auto pattern = makePattern("p", 3840);
    pattern.notes = { patternNote(0, 960, 60), patternNote(2400, 960, 62) };
    for (const auto& c : cases)
    {
        auto clip = makeClip("c", "p", c.clipStart, c.clipLength);
        clip.sourceOffset = c.offset;
        clip.loop = c.loop;
        auto song = songWith(pattern, clip);
        expandPatternPlacements(song);
        EXPECT_EQ(noteSpans(song.tracks[0]), c.notes) << c.what;
    }
}

TEST(PatternExpansion, ControllersChaseIntoTheWindowAndPedalsAreReleasedAtItsEdges)
{
    auto pattern = makePattern("p", 3840);
    // Events at 0 (controller 64, kept id down), 500 (controller 7) and 1,920 (66 and 69) give the
    // windows below something to chase, cut and release.
    pattern.controllers = { controllerEvent(0, 64, 127, "down"), controllerEvent(500, 7, 90),
                            controllerEvent(1920, 66, 100), controllerEvent(1920, 69, 10) };

    // A non-looping clip that plays the whole pattern releases nothing.
    {
        auto song = songWith(pattern, makeClip("c", "p", 0, 3840));
        expandPatternPlacements(song);
        // All four events render and no release is added.
        EXPECT_EQ(events(song.tracks[0]).size(), 4u);
    }
    // Stopping halfway (the window ends exactly at the events at 1920, which still render) releases
    // the pressed pedals at the clip end, in controller order; hold 2 at 10 is not pressed.
    {
        auto song = songWith(pattern, makeClip("c", "p", 3840, 1920));
        expandPatternPlacements(song);
        EXPECT_EQ(events(song.tracks[0]), (std::vector<std::vector<std::int64_t>> { { 3840, 64, 127 },
                                                                                    { 4340, 7, 90 },
                                                                                    { 5760, 66, 100 },
                                                                                    { 5760, 69, 10 },
                                                                                    { 5760, 64, 0 },
                                                                                    { 5760, 66, 0 } }));
        // The chased event keeps its id; the generated release has none but carries the clip id as
        // its region.
        EXPECT_EQ(song.tracks[0].controllers[0].id, "down");
        EXPECT_EQ(song.tracks[0].controllers[4].id, "");
        EXPECT_EQ(song.tracks[0].controllers[4].regionId, "c");
    }
    // Events before a source window land on its start, in pattern order.
    {
        auto clip = makeClip("c", "p", 3840, 1000);
        // The window covers pattern ticks 600 to 1,600. The events at 0 and 500 move to 3,840 and
        // those at 1,920 fall outside, so only 64 is pressed and its release comes at 3,840 +
        // 1,000 = 4,840.
        clip.sourceOffset = 600;
        auto song = songWith(pattern, clip);
        expandPatternPlacements(song);
        const auto rendered = events(song.tracks[0]);
        ASSERT_EQ(rendered.size(), 3u);
        EXPECT_EQ(rendered[0], (std::vector<std::int64_t> { 3840, 64, 127 }));
        EXPECT_EQ(rendered[1], (std::vector<std::int64_t> { 3840, 7, 90 }));
        EXPECT_EQ(rendered[2], (std::vector<std::int64_t> { 4840, 64, 0 }));
    }
    // A looping clip releases at the end of every pass, the last at the clip end.
    {
        auto sustain = makePattern("p", 3840);
        sustain.controllers = { controllerEvent(0, 64, 127) };
        auto clip = makeClip("c", "p", 0, 9600);
        clip.loop = true;
        auto song = songWith(sustain, clip);
        expandPatternPlacements(song);
        std::vector<std::int64_t> releases;
        for (const auto& event : song.tracks[0].controllers)
            if (event.value == 0)
                releases.push_back(event.tick);
        // Passes end at 3,840 and 7,680 and the clip at 9,600; each gets a release of the pedal
        // pressed at that pass's start.
        EXPECT_EQ(releases, (std::vector<std::int64_t> { 3840, 7680, 9600 }));
    }
}

TEST(PatternExpansion, AnEventAtTheWindowEndRendersANoteThereDoesNot)
{
    auto pattern = makePattern("p", 3840);
    pattern.notes = { patternNote(1920, 100, 60) };
    pattern.controllers = { controllerEvent(1920, 1, 5), controllerEvent(1921, 1, 6) };
    // The window is pattern ticks 0 to 1,920: a controller exactly at the end renders and one tick
    // later does not, while a note starting at the end is outside.
    auto song = songWith(pattern, makeClip("c", "p", 0, 1920));
    expandPatternPlacements(song);
    EXPECT_TRUE(song.tracks[0].notes.empty());
    EXPECT_EQ(events(song.tracks[0]), (std::vector<std::vector<std::int64_t>> { { 1920, 1, 5 } }));
}

TEST(PatternExpansion, OrderFollowsClipsThenPatternsWithStableSorts)
{
    auto a = makePattern("a", 3840);
    a.notes = { patternNote(0, 10, 60, "from-a") };
    a.controllers = { controllerEvent(0, 1, 1, "cc-a") };
    auto b = makePattern("b", 3840);
    b.notes = { patternNote(0, 20, 60, "from-b"), patternNote(0, 20, 55, "low") };
    b.controllers = { controllerEvent(0, 1, 2, "cc-b") };
    auto song = test::patternSong();
    song.patterns = { a, b };
    auto muted = makeClip("muted", "a", 0, 3840);
    muted.muted = true;
    song.tracks[0].midiClips = { makeClip("late", "a", 3840, 3840), makeClip("second", "b", 0, 3840),
                                 makeClip("first", "a", 0, 3840), muted };
    // The stored clip order becomes late, first, second, muted.
    std::swap(song.tracks[0].midiClips[1], song.tracks[0].midiClips[2]); // first before second
    expandPatternPlacements(song);

    std::vector<std::string> ids;
    for (const auto& note : song.tracks[0].notes)
        ids.push_back(note.regionId + ":" + note.id);
    // At tick 0 the pitch-55 note leads, then the pitch-60 notes in clip order (first before
    // second); late's note at 3,840 comes last.
    EXPECT_EQ(ids,
              (std::vector<std::string> { "second:low", "first:from-a", "second:from-b", "late:from-a" }));
    std::vector<std::string> ccs;
    for (const auto& event : song.tracks[0].controllers)
        ccs.push_back(event.regionId);
    // Controllers at equal ticks keep clip order, and the muted clip contributes none.
    EXPECT_EQ(ccs, (std::vector<std::string> { "first", "second", "late" }));
    std::vector<std::string> phrases;
    for (const auto& phrase : song.tracks[0].phrases)
        phrases.push_back(phrase.regionId);
    EXPECT_EQ(phrases, (std::vector<std::string> { "first", "second", "muted", "late" }))
        << "a muted clip renders its phrase only";
    EXPECT_EQ(song.tracks[0].midiClips[0].id, "late") << "the stored clip order is kept";
}

TEST(PatternExpansion, TracksWithoutClipsKeepTheirNotes)
{
    auto song = test::patternSong();
    // Notes out of start order stay as they are, so a track without clips is not re-sorted.
    song.tracks[0].notes = { patternNote(100, 10, 60), patternNote(0, 10, 60) };
    const auto before = song;
    expandPatternPlacements(song);
    EXPECT_EQ(song, before);
}

TEST(PatternExpansion, ARenderingEqualToWhatATrackHoldsKeepsSharingItsLists)
{
    auto song = test::patternSong();
    song.tracks.push_back(test::midiTrack("t2"));
    auto first = makePattern("p1", 3840);
    first.notes = { patternNote(0, 240, 60, "a"), patternNote(480, 240, 62, "b") };
    first.controllers = { controllerEvent(0, 1, 10, "c") };
    auto second = first;
    second.id = "p2";
    song.patterns = { first, second };
    song.tracks[0].midiClips = { makeClip("c1", "p1", 0, 3840) };
    // Track 2 loops an identical copy of the pattern over two passes.
    song.tracks[1].midiClips = { makeClip("c2", "p2", 0, 7680) };
    song.tracks[1].midiClips[0].loop = true;
    expandPatternPlacements(song);
    const Song before = song;

    // An edit of the second pattern: the first track's rendering did not change.
    Song edited = before;
    edited.patterns[1].notes[0].pitch = 64;
    // Only pattern p2 changed. Expansion must match rendering every track afresh, and lists whose
    // content is unchanged must keep sharing storage with the earlier song.
    expandPatternPlacements(edited);
    Song full = edited;
    for (auto& track : full.tracks)
        expandTrackPlacements(full, track);
    EXPECT_EQ(edited, full) << "the same result as rendering every track afresh";
    EXPECT_TRUE(edited.tracks[0].notes.sharesBufferWith(before.tracks[0].notes));
    EXPECT_TRUE(edited.tracks[0].controllers.sharesBufferWith(before.tracks[0].controllers));
    EXPECT_TRUE(edited.tracks[0].phrases.sharesBufferWith(before.tracks[0].phrases));
    EXPECT_FALSE(edited.tracks[1].notes.sharesBufferWith(before.tracks[1].notes));
    EXPECT_EQ(edited.tracks[1].notes[0].pitch, 64);
    EXPECT_EQ(before.tracks[1].notes[0].pitch, 60);
    // The pitch edit leaves track 2's controllers equal, so even on the track that was rendered
    // again that list stays shared.
    EXPECT_TRUE(edited.tracks[1].controllers.sharesBufferWith(before.tracks[1].controllers));
}

TEST(PatternExpansion, LoopingWorkIsBoundedBeforeRendering)
{
    auto pattern = makePattern("p", 1);
    pattern.notes = { patternNote(0, 1, 60) };
    auto clip = makeClip("c", "p", 0, 500'000);
    clip.loop = true;
    // 200 bars keep the 500,000-tick clip inside the arrangement, so only the work limit can
    // refuse it.
    auto song = songWith(pattern, clip, 200);
    expandPatternPlacements(song);
    // 500,000 one-tick passes of a one-note pattern are the most this test shows being accepted.
    EXPECT_EQ(song.tracks[0].notes.size(), 500'000u);

    song.tracks[0].notes.clear();
    // One more tick adds a pass and crosses the work limit.
    song.tracks[0].midiClips[0].length = 500'001;
    EXPECT_EQ(refusalOf([&] { expandPatternPlacements(song); }),
              "Pattern looping exceeds the one-million expansion-work limit.");
    // Notes were cleared before the refused call and stay empty.
    EXPECT_TRUE(song.tracks[0].notes.empty()) << "a refusal leaves the song as it was";

    auto full = makePattern("p", 3840);
    // 999,999 notes plus one controller make a million source items, which is refused even in a
    // single pass without looping.
    full.notes.assign(999'999, patternNote(0, 1, 60));
    full.controllers = { controllerEvent(0, 1, 1) };
    auto dense = songWith(std::move(full), makeClip("c", "p", 0, 3840));
    EXPECT_EQ(refusalOf([&] { expandPatternPlacements(dense); }),
              "Pattern looping exceeds the one-million expansion-work limit.")
        << "a million source items leave no pass even without loop";
}

TEST(PatternExpansion, PerformanceIsBoundedOverTheWholeSong)
{
    auto pattern = makePattern("p", 3840);
    pattern.notes = { patternNote(0, 1, 60) };
    auto song = songWith(pattern, makeClip("c", "p", 0, 3840)); // one note and one phrase
    song.tracks.push_back(test::midiTrack("direct"));
    // One rendered note, one phrase and 999,998 direct notes make exactly 1,000,000 performance
    // items, which is accepted.
    song.tracks[1].notes.assign(999'998, patternNote(0, 1, 60));
    expandPatternPlacements(song);
    EXPECT_EQ(song.tracks[0].notes.size(), 1u);

    // The controller brings the total to 1,000,001. Track 0's notes are cleared first, so their
    // staying empty shows that the refusal changed nothing.
    song.tracks[1].controllers.push_back(controllerEvent(0, 1, 1));
    song.tracks[0].notes.clear();
    EXPECT_EQ(refusalOf([&] { expandPatternPlacements(song); }),
              "Pattern expansion exceeds the one-million performance-item limit.");
    EXPECT_TRUE(song.tracks[0].notes.empty()) << "a refusal leaves the song as it was";
}

TEST(PatternExpansion, AMissingPatternRefusesEvenAMutedClip)
{
    auto song = songWith(makePattern("p", 3840), makeClip("c", "gone", 0, 3840));
    song.tracks[0].midiClips[0].muted = true;
    auto track = song.tracks[0];
    // Rendering a single track looks up the pattern even for a muted clip and refuses when it is
    // gone.
    EXPECT_EQ(refusalOf([&] { expandTrackPlacements(song, track); }), "The MIDI pattern no longer exists.");
    EXPECT_EQ(refusalOf([&] { expandPatternPlacements(song); }), "A MIDI clip references a missing pattern.")
        << "the validation runs first";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
