/*
 * Tests placing one captured MIDI take into a song through placeRecordedMidiTake, using the local
 * place helper that looks up the armed source track by id and passes on the take's notes,
 * controllers and pitch bends. Each test builds a fresh song from takeSong or takeKitSong and
 * places a take that starts at takeBar. It then checks the new pattern, the clip that plays it,
 * the track notes rendered from that clip, and any pitch-bend automation lane. Refusal cases copy
 * the song before the call and compare it afterwards, so a failed placement must leave every field
 * as it was.
 */
#include "recording/takes/RecordedMidiPlacement.h"

#include "document/model/Song.h"

#include "recording/RecordingProjectFixture.h"
#include "recording/takes/TakeTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using testing::takeBar;
using testing::takeBend;
using testing::takeController;
using testing::takeNote;
using testing::takeSong;
using testing::takeSongEnd;
using testing::trackWithId;

// This is the same-track destination at index 0, which is the lead track in takeSong. The bool
// chooses between keeping the take on that track and putting it on a new track.
constexpr TakeDestination onLead { 0, true };
constexpr TakeDestination onNewTrack { 0, false };

// The source track is copied by value, so the Track handed on does not point into song.tracks,
// which a new-track placement grows. The pointer is dereferenced without a check, so sourceId must
// name an existing track.
RecordedMidiPlacement place(Song& song, const CapturedMidi& take, std::int64_t start,
                            TakeDestination destination = onLead, const std::string& sourceId = "lead")
{
    const Track source = *song.findTrack(sourceId);
    return placeRecordedMidiTake(song, source, take.notes, take.controllers, take.pitchBends, start,
                                 destination);
}

class RecordedMidiPlacementTest : public ::testing::Test
{
    // As a fixture member, the check-rules guard is set up before each test body and torn down
    // after it.
    testing::ScopedProjectCheckRules rules;
};

// The pattern runs from the take start to the bar line after the take's last sounding tick,
// cut at the arrangement end; its meters are those in force over that range, made relative.
TEST_F(RecordedMidiPlacementTest, PatternEndsAtTheBarLineAfterTheContent)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> edit;
        CapturedMidi take;
        // Expected pattern and clip length in ticks. The take starts at 3840, so a 4/4 bar here is
        // 3840 ticks and a 3/4 bar is 2880.
        std::int64_t length;
        std::vector<MeterPoint> meters; // relative to the take start
    };
    const MeterPoint fourFour { 0, 4, 4, {} };
    // Worked lengths for a take starting at 3840. A note from 4000 to 4100 ends at relative 260
    // and rounds up to 3840. A note ending at 7680 ends exactly on the bar line and stays 3840. An
    // arrangement end at 5000 cuts the pattern to 1160. A bend at 8000 is at relative 4160 and
    // reaches 7680. A controller at the song end gives the song end minus one bar.
    const std::vector<Case> cases {
        { "note inside the bar",
          [](Song&) {},
          testing::notesTake({ takeNote(4000, 100) }),
          3840,
          { fourFour } },
        { "note ending on the bar line",
          [](Song&) {},
          testing::notesTake({ takeNote(3840, 3840) }),
          3840,
          { fourFour } },
        { "arrangement ends inside the bar",
          [](Song& s) { s.explicitEndTick = 5000; },
          testing::notesTake({ takeNote(4000, 100) }),
          1160,
          { fourFour } },
        { "a lone bend reaches the bar after it",
          [](Song&) {},
          CapturedMidi { {}, {}, { takeBend(8000, 8192) } },
          7680,
          { fourFour } },
        { "controller at the arrangement end",
          [](Song&) {},
          CapturedMidi { {}, { takeController(takeSongEnd, 7, 100) }, {} },
          takeSongEnd - takeBar,
          { fourFour } },
        { "meter change inside the take",
          [](Song& s) {
              // The note ends at 9000, which is relative 5160. The first bar ends at 3840 under
              // 4/4. The 3/4 meter from relative 3840 then adds a 2880-tick bar, giving 6720, and
              // its meter point appears at relative 3840.
              s.meters = { { 0, 4, 4, {} }, { 7680, 3, 4, {} } };
          },
          testing::notesTake({ takeNote(3840, 9000 - 3840) }),
          6720,
          { fourFour, { 3840, 3, 4, {} } } },
        { "meter change exactly at the pattern end stays out",
          [](Song& s) {
              // The 3/4 point at 7680 falls at relative 3840, exactly where the one-bar pattern
              // ends, so it is not copied into the pattern's meters.
              s.meters = { { 0, 4, 4, {} }, { 7680, 3, 4, {} } };
          },
          testing::notesTake({ takeNote(4000, 100) }),
          3840,
          { fourFour } },
        { "take starting under a later meter",
          [](Song& s) {
              // The 3/4 meter already rules at the take start of 3840. It becomes the pattern's
              // only meter, at 0, and one bar is 2880 ticks.
              s.meters = { { 0, 4, 4, {} }, { 3840, 3, 4, {} } };
          },
          testing::notesTake({ takeNote(4000, 100) }),
          2880,
          { { 0, 3, 4, {} } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh song, so edits and placements do not carry over between cases.
        Song song = takeSong();
        c.edit(song);
        const auto placement = place(song, c.take, takeBar);
        const auto* pattern = song.findPattern(placement.patternId);
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(pattern->length, c.length);
        EXPECT_EQ(pattern->meters, c.meters);
        // The new clip is appended last on the lead track, and its length must match the
        // pattern's.
        const auto& clip = trackWithId(song, "lead").midiClips.back();
        EXPECT_EQ(clip.length, c.length);
    }
}

TEST_F(RecordedMidiPlacementTest, SameTrackTakeBecomesAPatternAndAClip)
{
    Song song = takeSong();
    const auto before = trackWithId(song, "lead");
    auto first = takeNote(4000, 100, 64);
    first.regionId = "captured-region";
    first.id = "captured-id";
    // Notes are captured out of start order and controllers out of tick order, so the test sees
    // both the capture-order numbering and the sorting.
    const CapturedMidi take { { first, takeNote(3900, 50, 67), takeNote(3900, 50, 60) },
                              { takeController(5000, 1, 40), takeController(3850, 1, 20) },
                              {} };

    const auto placement = place(song, take, takeBar);

    // The fields are track index, pattern id, clip id and track id. Every counter starts at 1
    // because those numbers are free in takeSong.
    EXPECT_EQ(placement, (RecordedMidiPlacement { 0, "recorded-pattern-1", "recorded-clip-1", "lead" }));
    const auto& pattern = *song.findPattern("recorded-pattern-1");
    EXPECT_EQ(pattern.name, "Lead take");
    EXPECT_EQ(pattern.revision, 0u);
    // Ids number the capture order; the list is then sorted by start, then pitch.
    const std::vector<std::tuple<std::int64_t, std::int32_t, std::string>> notes {
        { 60, 60, "recorded-note-3" }, { 60, 67, "recorded-note-2" }, { 160, 64, "recorded-note-1" }
    };
    // Relative starts are the absolute start minus 3840, so 3900 becomes 60 and 4000 becomes 160.
    // The two notes at 60 are ordered by pitch, 60 before 67.
    std::vector<std::tuple<std::int64_t, std::int32_t, std::string>> placedNotes;
    for (const auto& note : pattern.notes)
    {
        placedNotes.emplace_back(note.start, note.pitch, note.id);
        // The captured regionId is dropped in the pattern. The clip id is filled in only on the
        // rendered track notes.
        EXPECT_TRUE(note.regionId.empty());
    }
    EXPECT_EQ(placedNotes, notes);
    ASSERT_EQ(pattern.controllers.size(), 2u);
    // Controller ticks are made relative too: 3850 becomes 10 and 5000 becomes 1160. They are
    // sorted by tick but keep their capture-order ids.
    EXPECT_EQ(pattern.controllers[0].tick, 10);
    EXPECT_EQ(pattern.controllers[0].id, "recorded-cc-2");
    EXPECT_EQ(pattern.controllers[1].tick, 1160);
    EXPECT_EQ(pattern.controllers[1].id, "recorded-cc-1");

    const auto& lead = trackWithId(song, "lead");
    ASSERT_EQ(lead.midiClips.size(), 1u);
    const auto& clip = lead.midiClips[0];
    EXPECT_EQ(clip.id, "recorded-clip-1");
    EXPECT_EQ(clip.patternId, "recorded-pattern-1");
    EXPECT_EQ(clip.start, takeBar);
    // The content ends at relative 260, so the clip is exactly one bar long.
    EXPECT_EQ(clip.length, takeBar);
    EXPECT_EQ(clip.sourceOffset, 0);
    EXPECT_FALSE(clip.loop);
    EXPECT_FALSE(clip.locked);
    // Placement raises the armed track's revision by exactly one.
    EXPECT_EQ(lead.revision, before.revision + 1);
    EXPECT_EQ(lead.name, "Lead");
    // The performance is rendered from the new clip.
    ASSERT_EQ(lead.notes.size(), 3u);
    // Track notes stay in absolute song ticks: the pattern start of 60 plus the clip start of 3840
    // gives 3900.
    EXPECT_EQ(lead.notes[0].start, 3900);
    EXPECT_EQ(lead.notes[0].regionId, "recorded-clip-1");
    // No bends were captured, so no automation lane is created.
    EXPECT_TRUE(song.automationLanes.empty());
}

TEST_F(RecordedMidiPlacementTest, PitchBendBecomesAReadLaneInSongTicks)
{
    struct Case
    {
        const char* name;
        std::vector<AutomationPoint> bends;
        // Expected lane points, each an absolute song tick paired with a value normalised to
        // -1..1.
        std::vector<std::pair<std::int64_t, double>> points;
    };
    // Raw 14-bit values map by value / 8191.5 - 1. So 0 gives -1, 16383 gives 1, and 8192 gives
    // about 0.000061. When two bends share a tick, the one captured later replaces the earlier.
    const std::vector<Case> cases {
        { "range ends", { takeBend(4000, 0), takeBend(5000, 16383) }, { { 4000, -1.0 }, { 5000, 1.0 } } },
        { "centre sits just above zero", { takeBend(4000, 8192) }, { { 4000, 8192 / 8191.5 - 1.0 } } },
        { "later bend at one tick wins, order by tick",
          { takeBend(6000, 0), takeBend(4000, 100), takeBend(4000, 16383) },
          { { 4000, 1.0 }, { 6000, -1.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song = takeSong();
        // A take holding only bends still yields a pattern, with no notes and no controllers in
        // it.
        const auto placement = place(song, CapturedMidi { {}, {}, c.bends }, takeBar);
        const auto& pattern = *song.findPattern(placement.patternId);
        EXPECT_TRUE(pattern.notes.empty());
        EXPECT_TRUE(pattern.controllers.empty());
        ASSERT_EQ(song.automationLanes.size(), 1u);
        const auto& lane = song.automationLanes[0];
        EXPECT_EQ(lane.id, "recorded-bend-1");
        EXPECT_EQ(lane.targetId, "lead");
        EXPECT_EQ(lane.target, AutomationTarget::pitchBend);
        EXPECT_EQ(lane.controllerNumber, 1);
        EXPECT_EQ(lane.readMode, AutomationReadMode::read);
        EXPECT_TRUE(lane.parameterId.empty());
        EXPECT_TRUE(lane.pluginSlotId.empty());
        EXPECT_EQ(lane.revision, 0u);
        ASSERT_EQ(lane.points.size(), c.points.size());
        for (std::size_t index = 0; index < c.points.size(); ++index)
        {
            // Lane points keep song ticks such as 4000, unlike pattern notes, which are made
            // relative to the take start.
            EXPECT_EQ(lane.points[index].tick, c.points[index].first);
            EXPECT_DOUBLE_EQ(lane.points[index].value, c.points[index].second);
            EXPECT_EQ(lane.points[index].curve, AutomationCurve::hold);
            EXPECT_TRUE(lane.points[index].id.empty());
        }
    }
    // The exported mapping is checked directly: 8192 / 8191.5 - 1 is about 6.1e-5, so the MIDI
    // centre value does not map to exactly zero.
    EXPECT_NEAR(pitchBendLaneValue(8192), 6.1e-5, 1e-6);
}

TEST_F(RecordedMidiPlacementTest, DrumPartBendDrivesTheKitOwner)
{
    Song song = testing::takeKitSong();
    // Destination index 1 with the kick as source keeps the take on the pad itself.
    const auto placement =
        place(song, CapturedMidi { { takeNote(4000, 100, 36) }, {}, { takeBend(4000, 8192) } }, takeBar,
              TakeDestination { 1, true }, "kick");
    EXPECT_EQ(placement.trackId, "kick");
    ASSERT_EQ(song.automationLanes.size(), 1u);
    // The bend lane targets the kit owner, while the notes and the placement stay on the kick pad.
    EXPECT_EQ(song.automationLanes[0].targetId, "kit");
}

// New tracks, sends, patterns, clips and lanes take the first free number of their prefix;
// items of every kind count, except sends, which are numbered among sends only.
TEST_F(RecordedMidiPlacementTest, NewTrackIsAnEmptyCopyWithFreshIds)
{
    Song song = takeSong();
    // The track recorded-track-1 and the routing node recorded-track-2 take the first two numbers.
    // The send named recorded-track-3 does not count, because sends are numbered only among sends,
    // so the new track gets recorded-track-3.
    auto taken = test::midiTrack("recorded-track-1");
    taken.sends = { tests::makeSend("recorded-track-3", "verb") };
    song.tracks.push_back(taken);
    song.routingNodes.push_back(tests::routingNode("recorded-track-2"));
    auto& lead = trackWithId(song, "lead");
    // This send takes recorded-send-1, so the sends copied onto the new track are numbered from 2.
    lead.sends.push_back(tests::makeSend("recorded-send-1", "far"));
    // Mute, solo, revision and auxiliaryOwner are set on the armed track so the test can show the
    // new track does not inherit them.
    lead.mute = true;
    lead.solo = true;
    lead.revision = 7;
    lead.auxiliaryOwner = true;
    // A clip named recorded-pattern-1 blocks that number, so the new pattern becomes
    // recorded-pattern-2.
    lead.midiClips.push_back(test::makeClip("recorded-pattern-1", "keys-pattern", 0, takeBar));
    // The lead's clips are expanded before the snapshot, so the equality check below compares
    // against an already expanded track.
    expandPatternPlacements(song);
    const auto armed = trackWithId(song, "lead");
    const auto trackCount = song.tracks.size();

    const auto placement = place(song, testing::notesTake({ takeNote(4000, 100) }), takeBar, onNewTrack);

    // The new track is appended, so its index equals the track count before placement.
    EXPECT_EQ(placement, (RecordedMidiPlacement { static_cast<std::int32_t>(trackCount), "recorded-pattern-2",
                                                  "recorded-clip-1", "recorded-track-3" }));
    ASSERT_EQ(song.tracks.size(), trackCount + 1);
    EXPECT_EQ(trackWithId(song, "lead"), armed);
    const auto& added = song.tracks.back();
    EXPECT_EQ(added.id, "recorded-track-3");
    EXPECT_EQ(added.name, "Lead take");
    ASSERT_EQ(added.sends.size(), 2u);
    // The new track copies the lead's sends in order, verb then far, each with a fresh send id.
    EXPECT_EQ(added.sends[0].id, "recorded-send-2");
    EXPECT_EQ(added.sends[0].targetId, "verb");
    EXPECT_EQ(added.sends[1].id, "recorded-send-3");
    EXPECT_EQ(added.sends[1].targetId, "far");
    EXPECT_FALSE(added.mute);
    EXPECT_FALSE(added.solo);
    EXPECT_FALSE(added.locked);
    EXPECT_FALSE(added.auxiliaryOwner);
    EXPECT_EQ(added.revision, 0u);
    // The instrument and the "group" output target follow the armed track, while the flags and
    // revision start fresh.
    EXPECT_EQ(added.instrument, armed.instrument);
    EXPECT_EQ(added.outputTarget, "group");
    ASSERT_EQ(added.midiClips.size(), 1u);
    EXPECT_EQ(added.midiClips[0].id, "recorded-clip-1");
    EXPECT_EQ(added.notes.size(), 1u); // rendered from the take only
}

// Every refusal throws before anything is kept: the song equals its input afterwards.
TEST_F(RecordedMidiPlacementTest, RefusalsLeaveTheSongUnchanged)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> edit;
        std::function<CapturedMidi()> take;
        std::int64_t start;
        TakeDestination destination;
        // The exact message that tests::failure must report for this case.
        const char* refusal;
    };
    const auto oneNote = [] { return testing::notesTake({ takeNote(4000, 100) }); };
    // Pads the song with MIDI tracks until it holds 64, the count at which a new-track destination
    // is refused.
    const auto fill64 = [](Song& s)
    {
        while (s.tracks.size() < 64)
            s.tracks.push_back(test::midiTrack("filler-" + std::to_string(s.tracks.size())));
    };
    // Same-track indexes past the end and negative ones give the same message as a full track
    // list. A start at the arrangement end or at -1 counts as outside the arrangement.
    const std::vector<Case> cases {
        { "audio source", [](Song& s) { trackWithId(s, "lead").trackKind = 1; }, oneNote, takeBar, onLead,
          "A MIDI take needs a MIDI instrument source." },
        { "new track at 64 tracks", fill64, oneNote, takeBar, onNewTrack,
          "The take is retained. Remove an unused track before keeping it on a new channel." },
        { "same track index past the end", [](Song&) {}, oneNote, takeBar, TakeDestination { 2, true },
          "The take is retained. Remove an unused track before keeping it on a new channel." },
        { "negative same track index", [](Song&) {}, oneNote, takeBar, TakeDestination { -1, true },
          "The take is retained. Remove an unused track before keeping it on a new channel." },
        { "start at the arrangement end", [](Song&) {}, oneNote, takeSongEnd, onLead,
          "The MIDI take must start inside its arrangement." },
        { "negative start", [](Song&) {}, oneNote, -1, onLead,
          "The MIDI take must start inside its arrangement." },
        { "no events", [](Song&) {}, [] { return CapturedMidi {}; }, takeBar, onLead,
          "The MIDI take contains no recorded events." },
        { "a million notes and one controller", [](Song&) {},
          []
          {
              // One million notes plus one controller are refused together, so notes and
              // controllers count against one shared limit.
              return CapturedMidi { std::vector<Note>(1'000'000, takeNote(4000, 100)),
                                    { takeController(4000, 1, 1) },
                                    {} };
          },
          takeBar, onLead, "The MIDI take exceeds the project event limit." },
        { "a million and one bends", [](Song&) {},
          [] {
              // Bends are limited on their own and refused with a separate message.
              return CapturedMidi { {}, {}, std::vector<AutomationPoint>(1'000'001, takeBend(4000, 8192)) };
          },
          takeBar, onLead, "The MIDI take exceeds the pitch-bend event limit." },
        { "note before the take", [](Song&) {}, [] { return testing::notesTake({ takeNote(3839, 10) }); },
          takeBar, onLead, "A recorded note lies outside the take's arrangement." },
        { "note past the end", [](Song&) {}, [] { return testing::notesTake({ takeNote(38'000, 401) }); },
          takeBar, onLead, "A recorded note lies outside the take's arrangement." },
        { "empty note", [](Song&) {}, [] { return testing::notesTake({ takeNote(4000, 0) }); }, takeBar,
          onLead, "A recorded note lies outside the take's arrangement." },
        { "controller past the end", [](Song&) {},
          [] {
              // This is one tick past the song end. A controller exactly at the end is accepted in
              // the length test.
              return CapturedMidi { {}, { takeController(takeSongEnd + 1, 1, 1) }, {} };
          },
          takeBar, onLead, "A recorded controller lies outside the take's arrangement." },
        { "fractional bend", [](Song&) {},
          [] {
              // Raw bend values must be whole numbers within 0..16383 and must not be NaN. Bends
              // before the take start are refused with the same message.
              return CapturedMidi { {}, {}, { takeBend(4000, 8192.5) } };
          },
          takeBar, onLead, "A recorded pitch bend is outside the valid take range." },
        { "bend above 14 bits", [](Song&) {},
          [] {
              return CapturedMidi { {}, {}, { takeBend(4000, 16384) } };
          },
          takeBar, onLead, "A recorded pitch bend is outside the valid take range." },
        { "NaN bend", [](Song&) {},
          [] {
              return CapturedMidi { {}, {}, { takeBend(4000, std::numeric_limits<double>::quiet_NaN()) } };
          },
          takeBar, onLead, "A recorded pitch bend is outside the valid take range." },
        { "bend before the take", [](Song&) {},
          [] {
              // Tick 100 lies before the take start of 3840.
              return CapturedMidi { {}, {}, { takeBend(100, 8192) } };
          },
          takeBar, onLead, "A recorded pitch bend is outside the valid take range." },
        { "revision limit",
          [](Song& s) { trackWithId(s, "lead").revision = std::numeric_limits<std::uint64_t>::max(); },
          oneNote, takeBar, onLead, "The armed track has reached its revision limit. The take is retained." },
        { "controller outside MIDI values (the save check)", [](Song&) {},
          [] {
              // Value 128 is outside MIDI's 0..127 range. The refusal text is the project's
              // pattern-controller check, and the song still stays unchanged.
              return CapturedMidi { {}, { takeController(4000, 1, 128) }, {} };
          },
          takeBar, onLead, "Pattern controllers must fit the source and valid MIDI ranges." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Song song = takeSong();
        c.edit(song);
        // The snapshot is taken after the edit, so only the placement's own effect is compared.
        const Song input = song;
        // The take is built outside the checked lambda, so only the placement itself can raise the
        // refusal.
        const auto take = c.take();
        EXPECT_EQ(tests::failure([&] { (void)place(song, take, c.start, c.destination); }), c.refusal);
        EXPECT_TRUE(song == input);
    }

    // With 63 tracks a new track is still allowed, bringing the song to exactly 64.
    Song song = takeSong();
    fill64(song);
    song.tracks.pop_back();
    (void)place(song, oneNote(), takeBar, onNewTrack);
    EXPECT_EQ(song.tracks.size(), 64u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
