/*
 * Tests MidiTakeAssembly, which turns live MIDI events timed in caller seconds into a take of
 * notes, controller events and pitch-bend points. A pass opens with begin(song, start tick, start
 * seconds) and takes noteOn, noteOff, controller and pitchBend calls. finishPass closes it, ending
 * held notes, lifting a held pedal and centring an off-centre bend. reset discards an open pass,
 * and snapshot draws one while it is open. Event times become ticks from the pass start through
 * the song's tempo. Events before the pass, at or past the song end, out of range or untimed are
 * dropped. Per-list limits and refused starts and ends are covered too.
 */
#include "engine/take/MidiTakeAssembly.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// 15,360 ticks is eight seconds at the fixed tempo's 1,920 ticks per second.
constexpr std::int64_t songEndTick = 15'360;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// 120 BPM: 960 ticks per half second.
Song fixedTempoSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.explicitEndTick = songEndTick;
    return song;
}

double at(std::int64_t tick)
{
    // Converts a tick to seconds at 1,920 ticks per second, e.g. at(960) = 0.5 s. This holds only
    // for a pass begun at tick 0 and second 0.
    return static_cast<double>(tick) / 1920.0;
}

// Keeps just the fields the tests compare. The printer below makes a failed match readable.
struct NoteShape
{
    std::int64_t start;
    std::int64_t length;
    int pitch;
    int velocity;
    bool operator==(const NoteShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const NoteShape& note)
{
    return out << "{start " << note.start << ", length " << note.length << ", pitch " << note.pitch
               << ", velocity " << note.velocity << "}";
}

std::vector<NoteShape> shapes(const std::vector<Note>& notes)
{
    std::vector<NoteShape> result;
    for (const auto& note : notes)
        result.push_back({ note.start, note.length, note.pitch, note.velocity });
    return result;
}

struct ControllerShape
{
    std::int64_t tick;
    int number;
    int value;
    bool operator==(const ControllerShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ControllerShape& event)
{
    return out << "{tick " << event.tick << ", CC" << event.number << " = " << event.value << "}";
}

std::vector<ControllerShape> shapes(const std::vector<ControllerEvent>& events)
{
    std::vector<ControllerShape> result;
    for (const auto& event : events)
        result.push_back({ event.tick, event.controller, event.value });
    return result;
}

// Reduces automation points to (tick, value) pairs for comparison.
std::vector<std::pair<std::int64_t, double>> shapes(const std::vector<AutomationPoint>& points)
{
    std::vector<std::pair<std::int64_t, double>> result;
    for (const auto& point : points)
        result.emplace_back(point.tick, point.value);
    return result;
}

class MidiTakeAssemblyTest : public ::testing::Test
{
protected:
    // Each fixture test opens a pass at tick 0 and second 0, so at(tick) lands exactly on that
    // tick.
    void SetUp() override { assembly.begin(fixedTempoSong(), 0, 0.0); }

    MidiTakeAssembly assembly;
};

TEST_F(MidiTakeAssemblyTest, ARepeatedKeyEndsTheNoteItWasSounding)
{
    assembly.noteOn(60, 100, at(0));
    // The second note-on for pitch 60 closes the first note at tick 2, so its length is 2.
    assembly.noteOn(60, 90, at(2));
    assembly.noteOff(60, at(480));
    const auto take = assembly.finishPass(at(960));
    EXPECT_EQ(shapes(take.notes), (std::vector<NoteShape> { { 0, 2, 60, 100 }, { 2, 478, 60, 90 } }));
    // finishPass also closes the pass.
    EXPECT_FALSE(assembly.isOpen());
}

TEST_F(MidiTakeAssemblyTest, MadeRecordsKeepEveryOtherFieldAtItsDefault)
{
    assembly.noteOn(61, 300, at(10)); // velocity clamps to 127
    assembly.noteOff(61, at(20));
    assembly.controller(7, 100, at(10));
    // Besides this point, the take gains a centring point at the pass end, hence two bend points.
    assembly.pitchBend(4000, at(10));
    auto take = assembly.finishPass(at(960));

    Note expectedNote;
    expectedNote.start = 10;
    expectedNote.length = 10;
    expectedNote.pitch = 61;
    expectedNote.velocity = 127;
    EXPECT_EQ(take.notes, std::vector<Note> { expectedNote });

    ControllerEvent expectedController;
    expectedController.tick = 10;
    expectedController.controller = 7;
    expectedController.value = 100;
    EXPECT_EQ(take.controllers, std::vector<ControllerEvent> { expectedController });

    ASSERT_EQ(take.pitchBends.size(), 2u);
    EXPECT_EQ(take.pitchBends[0].curve, AutomationCurve::hold);
    EXPECT_TRUE(take.pitchBends[0].id.empty());
}

TEST_F(MidiTakeAssemblyTest, APedalHeldNoteKeepsTheLengthOfTheKeyPress)
{
    assembly.controller(64, 127, at(0));
    assembly.noteOn(60, 100, at(10));
    assembly.noteOff(60, at(50));
    assembly.noteOn(62, 100, at(20)); // still held when the pedal rises
    assembly.controller(64, 0, at(400));
    assembly.noteOff(62, at(600));
    const auto take = assembly.finishPass(at(960));
    // Note 60 keeps its key length of 40 despite the pedal held to 400. Note 62 ends at its own
    // key-up at 600.
    EXPECT_EQ(shapes(take.notes), (std::vector<NoteShape> { { 10, 40, 60, 100 }, { 20, 580, 62, 100 } }));
    EXPECT_EQ(shapes(take.controllers), (std::vector<ControllerShape> { { 0, 64, 127 }, { 400, 64, 0 } }));
}

TEST_F(MidiTakeAssemblyTest, APassEndingWithThePedalDownAndTheBendOffCentreRestoresBoth)
{
    assembly.controller(64, 100, at(0));
    assembly.noteOn(60, 100, at(10));
    assembly.noteOff(60, at(30));
    assembly.noteOn(64, 100, at(40)); // its key is still down at the end
    assembly.pitchBend(4000, at(50));
    const auto take = assembly.finishPass(at(960));
    // The still-held note ends at the pass end (960 − 40 = 920). The pedal is lifted and the bend
    // centred at 960 as well.
    EXPECT_EQ(shapes(take.notes), (std::vector<NoteShape> { { 10, 20, 60, 100 }, { 40, 920, 64, 100 } }));
    EXPECT_EQ(shapes(take.controllers), (std::vector<ControllerShape> { { 0, 64, 100 }, { 960, 64, 0 } }));
    EXPECT_EQ(shapes(take.pitchBends),
              (std::vector<std::pair<std::int64_t, double>> { { 50, 4000.0 }, { 960, 8192.0 } }));
}

TEST_F(MidiTakeAssemblyTest, ABendBackAtCentreGainsNoPointAndPointsOnOneTickMerge)
{
    // Both points on tick 50 merge into one with the later value, 6000. The centre at 70 is kept
    // because it follows a played bend.
    assembly.pitchBend(4000, at(50));
    assembly.pitchBend(6000, at(50));
    assembly.pitchBend(8192, at(70));
    const auto take = assembly.finishPass(at(960));
    EXPECT_EQ(shapes(take.pitchBends),
              (std::vector<std::pair<std::int64_t, double>> { { 50, 6000.0 }, { 70, 8192.0 } }));
}

// A take starts centred: the centring sent at its start (or chased into its pass) is no playing,
// so a take of nothing else stays empty; a centred bend after a played one is kept.
TEST_F(MidiTakeAssemblyTest, ALeadingCentredBendIsNotKept)
{
    assembly.pitchBend(8192, at(0));
    assembly.controller(121, 0, at(10)); // reset all controllers centres the bend too
    EXPECT_TRUE(assembly.finishPass(at(960)).pitchBends.empty());

    assembly.begin(fixedTempoSong(), 0, 0.0);
    assembly.pitchBend(8192, at(0));
    assembly.pitchBend(4000, at(50));
    assembly.pitchBend(8192, at(70));
    EXPECT_EQ(shapes(assembly.finishPass(at(960)).pitchBends),
              (std::vector<std::pair<std::int64_t, double>> { { 50, 4000.0 }, { 70, 8192.0 } }));
}

TEST_F(MidiTakeAssemblyTest, ControllersOnOneTickMergeExceptDataIncrementAndDecrement)
{
    // A repeat on the same tick replaces the entry only when its number was the last one recorded.
    // 96 and 97 add an entry on each call, and the later 7 follows other numbers, so it is kept.
    assembly.controller(7, 10, at(5));
    assembly.controller(7, 20, at(5));
    assembly.controller(96, 0, at(5));
    assembly.controller(96, 0, at(5));
    assembly.controller(97, 0, at(5));
    assembly.controller(97, 0, at(5));
    assembly.controller(7, 30, at(5)); // not the most recent number any more
    const auto take = assembly.finishPass(at(960));
    EXPECT_EQ(shapes(take.controllers),
              (std::vector<ControllerShape> {
                  { 5, 7, 20 }, { 5, 96, 0 }, { 5, 96, 0 }, { 5, 97, 0 }, { 5, 97, 0 }, { 5, 7, 30 } }));
}

TEST_F(MidiTakeAssemblyTest, ChannelModeMessagesReleaseTheirNotesPedalAndBend)
{
    struct Case
    {
        int controller;
        std::vector<NoteShape> notes;
        std::vector<std::pair<std::int64_t, double>> bends;
    };
    // Every message lifts the pedal, so the released key keeps its press length; all sound off
    // and all notes off also end the held key, a controller reset centres the bend.
    const std::vector<Case> cases {
        { 120, { { 0, 50, 60, 90 }, { 10, 90, 62, 90 } }, { { 20, 1000.0 }, { 960, 8192.0 } } },
        { 123, { { 0, 50, 60, 90 }, { 10, 90, 62, 90 } }, { { 20, 1000.0 }, { 960, 8192.0 } } },
        { 121, { { 0, 50, 60, 90 }, { 10, 950, 62, 90 } }, { { 20, 1000.0 }, { 100, 8192.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.controller);
        MidiTakeAssembly take;
        take.begin(fixedTempoSong(), 0, 0.0);
        take.controller(64, 127, at(0));
        take.noteOn(60, 90, at(0));
        take.noteOn(62, 90, at(10));
        take.pitchBend(1000, at(20));
        take.noteOff(60, at(50));
        take.controller(c.controller, 0, at(100));
        const auto result = take.finishPass(at(960));
        EXPECT_EQ(shapes(result.notes), c.notes);
        EXPECT_EQ(shapes(result.pitchBends), c.bends);
        // No closing pedal entry appears at 960, because the mode message at 100 already lifted
        // the pedal.
        EXPECT_EQ(shapes(result.controllers),
                  (std::vector<ControllerShape> { { 0, 64, 127 }, { 100, c.controller, 0 } }));
    }
}

TEST_F(MidiTakeAssemblyTest, TheSongEndBoundsNotesAndEvents)
{
    assembly.noteOn(60, 100, at(songEndTick - 1));
    assembly.noteOn(61, 100, at(songEndTick));     // opens nothing
    assembly.noteOn(62, 100, at(songEndTick + 5)); // nor past the end
    assembly.controller(7, 1, at(songEndTick));
    assembly.pitchBend(100, at(songEndTick));
    assembly.noteOn(50, 100, at(songEndTick - 100));
    // Finishing 1,000 ticks past the end still closes held notes at the song end: the note at
    // 15,359 gets length 1 and the one at 15,260 gets length 100.
    const auto take = assembly.finishPass(at(songEndTick + 1000));
    EXPECT_EQ(shapes(take.notes), (std::vector<NoteShape> { { songEndTick - 100, 100, 50, 100 },
                                                            { songEndTick - 1, 1, 60, 100 } }));
    EXPECT_TRUE(take.controllers.empty());
    EXPECT_TRUE(take.pitchBends.empty());
}

TEST_F(MidiTakeAssemblyTest, OverlapsOnOnePitchAreCutAndTheLaterClosedNoteOfATickSurvives)
{
    // Events out of time order can overlap once closed.
    assembly.noteOn(60, 80, at(100));
    assembly.noteOn(60, 81, at(50)); // closes the first at its minimum length of one tick
    assembly.noteOff(60, at(200));
    assembly.noteOn(62, 70, at(300));
    assembly.noteOn(62, 71, at(300)); // same tick: the first closes with length 1
    const auto take = assembly.finishPass(at(400));
    // The note from 50 is cut where the note at 100 starts, leaving 50 ticks. Of the two notes
    // starting at 300, only the later-closed one (velocity 71) is kept, and it runs to the pass
    // end.
    EXPECT_EQ(shapes(take.notes),
              (std::vector<NoteShape> { { 50, 50, 60, 81 }, { 100, 1, 60, 80 }, { 300, 100, 62, 71 } }));
}

TEST_F(MidiTakeAssemblyTest, TimesAreTakenFromThePassStartThroughTheTempoMap)
{
    Song song = fixedTempoSong();
    song.tempoMode = TempoMode::tempoMap;
    // Tempo halves at tick 1920, so after it 960 ticks pass per second.
    song.tempos = { TempoPoint { 0, 120.0 }, TempoPoint { 1920, 60.0 } };
    MidiTakeAssembly take;
    // Tick 1920 is at one second of song time; the caller's clock reads 100 s there.
    take.begin(song, 1920, 100.0);
    take.noteOn(60, 90, 99.0); // before the pass: ignored
    // 0.5 s after the pass start at 60 BPM is 480 ticks, so the note starts at tick 2,400 and
    // lasts 480 ticks.
    take.noteOn(61, 90, 100.5);
    take.noteOff(61, 101.0);
    const auto result = take.finishPass(102.0);
    EXPECT_EQ(shapes(result.notes), (std::vector<NoteShape> { { 1920 + 480, 480, 61, 90 } }));
}

TEST_F(MidiTakeAssemblyTest, OutOfRangeAndUntimelyEventsChangeNothing)
{
    // Pitches and controller numbers outside 0–127, controller values outside 0–127, bends outside
    // 0–16383, and NaN or minus-infinity times.
    const std::vector<std::function<void(MidiTakeAssembly&)>> events {
        [](MidiTakeAssembly& a) { a.noteOn(128, 100, at(10)); },
        [](MidiTakeAssembly& a) { a.noteOn(-1, 100, at(10)); },
        [](MidiTakeAssembly& a) { a.noteOff(-1, at(10)); },
        [](MidiTakeAssembly& a) { a.noteOn(60, 100, nan); },
        [](MidiTakeAssembly& a) { a.noteOn(60, 100, -std::numeric_limits<double>::infinity()); },
        [](MidiTakeAssembly& a) { a.controller(128, 1, at(10)); },
        [](MidiTakeAssembly& a) { a.controller(-1, 1, at(10)); },
        [](MidiTakeAssembly& a) { a.controller(7, 128, at(10)); },
        [](MidiTakeAssembly& a) { a.controller(7, -1, at(10)); },
        [](MidiTakeAssembly& a) { a.controller(123, 0, nan); },
        [](MidiTakeAssembly& a) { a.pitchBend(16384, at(10)); },
        [](MidiTakeAssembly& a) { a.pitchBend(-1, at(10)); },
        [](MidiTakeAssembly& a) { a.pitchBend(100, nan); },
    };
    for (std::size_t index = 0; index < events.size(); ++index)
    {
        SCOPED_TRACE(index);
        MidiTakeAssembly take;
        // The pass starts at second 1.0, so the note at 1.0 lands on tick 0 and the finish 100
        // ticks later gives it length 100.
        take.begin(fixedTempoSong(), 0, 1.0);
        take.noteOn(70, 90, 1.0);
        take.controller(64, 0, 0.5); // before the pass
        events[index](take);
        const auto result = take.finishPass(1.0 + at(100));
        EXPECT_EQ(shapes(result.notes), (std::vector<NoteShape> { { 0, 100, 70, 90 } }));
        EXPECT_TRUE(result.controllers.empty());
        EXPECT_TRUE(result.pitchBends.empty());
        // Dropped events never count towards a limit.
        EXPECT_FALSE(take.limitReached());
    }

    // Never begun: events are ignored and finishPass returns an empty take.
    MidiTakeAssembly closed;
    closed.noteOn(60, 100, 0.0);
    closed.controller(7, 1, 0.0);
    EXPECT_FALSE(closed.isOpen());
    const auto nothing = closed.finishPass(1.0);
    EXPECT_TRUE(nothing.notes.empty() && nothing.controllers.empty() && nothing.pitchBends.empty());
}

TEST(MidiTakeAssemblyLimits, TheNoteAndControllerLimitsDropTheNextEntryAndStick)
{
    MidiTakeAssembly notes;
    notes.begin(fixedTempoSong(), 0, 0.0);
    // maximumNotes closed notes fill the note list exactly without tripping the limit.
    for (std::size_t index = 0; index < MidiTakeAssembly::maximumNotes; ++index)
    {
        notes.noteOn(60, 100, at(0));
        notes.noteOff(60, at(1));
    }
    EXPECT_FALSE(notes.limitReached());
    notes.noteOn(61, 100, at(2));
    EXPECT_TRUE(notes.limitReached());
    notes.controller(7, 1, at(3)); // other lists still take entries
    auto take = notes.finishPass(at(10));
    // The limit flag stays set after finishPass and clears only on the next begin.
    EXPECT_TRUE(notes.limitReached());
    EXPECT_EQ(take.controllers.size(), 1u);
    EXPECT_TRUE(
        std::none_of(take.notes.begin(), take.notes.end(), [](const Note& n) { return n.pitch == 61; }));

    MidiTakeAssembly events;
    events.begin(fixedTempoSong(), 0, 0.0);
    events.controller(64, 127, at(0));
    events.pitchBend(100, at(0));
    // The pedal and the first bend already take two entries, so this loop fills a limit that
    // controllers and bend points share.
    for (std::size_t index = 2; index < MidiTakeAssembly::maximumControllerEntries; ++index)
        events.controller(96, 0, at(1));
    EXPECT_FALSE(events.limitReached());
    // The limit drops this bend point and sets the flag.
    events.pitchBend(200, at(2));
    EXPECT_TRUE(events.limitReached());
    take = events.finishPass(at(10));
    // Full lists leave no room for the closing pedal and centre entries.
    EXPECT_EQ(take.controllers.size() + take.pitchBends.size(), MidiTakeAssembly::maximumControllerEntries);
    EXPECT_EQ(take.controllers.back().controller, 96);
    EXPECT_EQ(shapes(take.pitchBends), (std::vector<std::pair<std::int64_t, double>> { { 0, 100.0 } }));

    events.begin(fixedTempoSong(), 0, 0.0);
    EXPECT_FALSE(events.limitReached());
}

TEST_F(MidiTakeAssemblyTest, StartsAndEndsAreRefusedWithoutChangingThePass)
{
    assembly.noteOn(60, 100, at(0));
    // begin during an open pass throws a runtime_error with this message and leaves the pass open.
    EXPECT_EQ(tests::failure([&] { assembly.begin(fixedTempoSong(), 0, 0.0); }),
              "Finish or cancel the current MIDI take before starting another.");
    EXPECT_THROW(assembly.begin(fixedTempoSong(), 0, 0.0), std::runtime_error);
    // A NaN end is refused and the pass stays open, so a valid finish afterwards still returns its
    // note.
    EXPECT_EQ(tests::refusal([&] { (void)assembly.finishPass(nan); }), "Recording end time is invalid.");
    EXPECT_TRUE(assembly.isOpen());
    EXPECT_EQ(shapes(assembly.finishPass(at(10)).notes), (std::vector<NoteShape> { { 0, 10, 60, 100 } }));

    Song badTempo = fixedTempoSong();
    badTempo.settings.tempo = 0.0;
    Song noLength = fixedTempoSong();
    noLength.explicitEndTick = 0;
    struct Case
    {
        const char* name;
        Song song;
        std::int64_t tick;
        double seconds;
    };
    // A start must lie from tick 0 up to, but not including, the song end, at a finite time, with
    // a nonzero length and a tempo that can be built.
    const std::vector<Case> refused {
        { "start tick at the end", fixedTempoSong(), songEndTick, 0.0 },
        { "negative start tick", fixedTempoSong(), -1, 0.0 },
        { "infinite start time", fixedTempoSong(), 0, std::numeric_limits<double>::infinity() },
        { "NaN start time", fixedTempoSong(), 0, nan },
        { "empty arrangement", noLength, 0, 0.0 },
        { "tempo that cannot be built", badTempo, 0, 0.0 },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tests::refusal([&] { assembly.begin(c.song, c.tick, c.seconds); }),
                  "Recording must begin inside a valid arrangement.");
        EXPECT_FALSE(assembly.isOpen());
    }
    // The last tick before the song end is still accepted as a start.
    EXPECT_EQ(tests::refusal([&] { assembly.begin(fixedTempoSong(), songEndTick - 1, 0.0); }), "accepted");
}

TEST_F(MidiTakeAssemblyTest, ResetDiscardsThePassAndANewOneStartsClean)
{
    assembly.controller(64, 127, at(0));
    assembly.noteOn(60, 100, at(0));
    assembly.pitchBend(10, at(0));
    assembly.reset();
    EXPECT_FALSE(assembly.isOpen());
    // After reset the assembly is closed, and a snapshot of it has no notes.
    EXPECT_TRUE(assembly.snapshot(at(10), 100).notes.empty());

    assembly.begin(fixedTempoSong(), 0, 0.0);
    assembly.noteOn(61, 100, at(20));
    assembly.noteOff(61, at(30)); // the pedal of the discarded pass is not down any more
    const auto take = assembly.finishPass(at(100));
    EXPECT_EQ(shapes(take.notes), (std::vector<NoteShape> { { 20, 10, 61, 100 } }));
    EXPECT_TRUE(take.controllers.empty());
    EXPECT_TRUE(take.pitchBends.empty());
}

TEST_F(MidiTakeAssemblyTest, ASnapshotShowsSoundingAndRecentNotesWithinItsLimit)
{
    assembly.noteOn(40, 100, at(0));
    assembly.noteOff(40, at(10));
    assembly.noteOn(41, 100, at(20));
    assembly.noteOff(41, at(30));
    assembly.controller(64, 127, at(40));
    assembly.noteOn(62, 100, at(50));
    assembly.noteOff(62, at(70)); // released under the pedal: drawn to its release
    assembly.noteOn(60, 100, at(60));

    // With room for ten, every note shows. Closed notes keep their lengths, note 62 is drawn to
    // its key release at 70, and the open note 60 is drawn to the snapshot time (length 40). Only
    // 60 is still held.
    auto view = assembly.snapshot(at(100), 10);
    EXPECT_EQ(shapes(view.notes),
              (std::vector<NoteShape> {
                  { 0, 10, 40, 100 }, { 20, 10, 41, 100 }, { 50, 20, 62, 100 }, { 60, 40, 60, 100 } }));
    EXPECT_EQ(view.heldPitches, std::vector<int> { 60 });
    EXPECT_FALSE(view.truncated);

    // With room for three, the oldest closed note (pitch 40) is dropped first and truncated is
    // set.
    view = assembly.snapshot(at(100), 3); // sounding notes first, then the most recent closed
    EXPECT_EQ(shapes(view.notes),
              (std::vector<NoteShape> { { 20, 10, 41, 100 }, { 50, 20, 62, 100 }, { 60, 40, 60, 100 } }));
    EXPECT_TRUE(view.truncated);

    // With room for one, only the sounding note remains.
    view = assembly.snapshot(at(100), 1);
    EXPECT_EQ(shapes(view.notes), (std::vector<NoteShape> { { 60, 40, 60, 100 } }));
    EXPECT_EQ(view.heldPitches, std::vector<int> { 60 });
    EXPECT_TRUE(view.truncated);

    // A time before the pass start draws the open notes at their minimum length.
    view = assembly.snapshot(-5.0, 10);
    EXPECT_EQ(view.notes.back().length, 1);

    // A NaN time gives an empty, untruncated view.
    view = assembly.snapshot(nan, 10);
    EXPECT_TRUE(view.notes.empty() && view.heldPitches.empty() && !view.truncated);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
