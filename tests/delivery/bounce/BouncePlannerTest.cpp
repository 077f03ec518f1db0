/*
 * Checks that planMidiBounce turns a Song and a MidiBounceRequest into a plan of tick, second and
 * frame bounds plus named stems, or refuses with a user-facing text. Most tests start from
 * plannerSong, change one request field, and compare either the plan's fields or the refusal text
 * captured by planRefusal. A request that plans without refusing comes back from planRefusal as
 * "accepted". The song runs at 120 BPM with 3,840 ticks per bar, so 1,920 ticks are one second and
 * a bar is two seconds. Frame counts then follow from the request's sample rate.
 */
#include "delivery/bounce/BouncePlanner.h"

#include "audio/AudioTestSongs.h"
#include "delivery/bounce/SourceLocalFixtures.h"
#include "document/mixer/RoutingGraph.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::failure;

// Notes last one beat by default, 960 ticks or half a second at 120 BPM. The pitch is fixed
// because only timing matters to the planner.
Note trackNote(std::int64_t start, std::int64_t length = 960)
{
    return test::patternNote(start, length, 60);
}

// 16 bars at 120 BPM (32 seconds): "lead" places pattern "p" through clip "c" at bar 4, "bass"
// holds notes of its own, "pad" is empty, "audio" is an audio track with clip "a1" at 2 s
// (1.5 s long) and "a2" at 10 s (0.5 s long), and bus "busA" takes "bass".
Song plannerSong()
{
    // Track order after this function is lead, bass, pad, audio. Later tests rely on this when
    // they index song.tracks.
    Song song = tests::placementSong();
    Track bass = test::midiTrack("bass");
    bass.name = "Bass";
    // Bass plays at tick 0 and at tick 7,680, the start of bar 2 (4 s), so whole-track requests
    // for it have material.
    bass.notes = { trackNote(0), trackNote(7680) };
    song.tracks.push_back(bass);
    song.tracks.push_back(test::midiTrack("pad"));
    Track audio = test::audioTrack("audio");
    const auto asset = tests::pcm16Asset("asset", 2 * 72000, 2, 48000);
    // Clip starts are ticks, so 2 * 1920 is 2 s and 10 * 1920 is 10 s. At 48 kHz, 72,000 and
    // 24,000 frames last 1.5 s and 0.5 s, so a1 spans 2–3.5 s and a2 spans 10–10.5 s.
    audio.audioClips = { tests::clipOf("a1", asset, 2 * 1920, 72000),
                         tests::clipOf("a2", asset, 10 * 1920, 24000) };
    song.tracks.push_back(audio);
    RoutingNode bus;
    bus.id = "busA";
    bus.name = "Bus A";
    song.routingNodes.push_back(bus);
    // Index 1 is bass, so busA has material upstream.
    song.tracks[1].outputTarget = "busA";
    // Expansion fills lead's notes from pattern p through clip c, so lead has material before any
    // plan is made.
    expandPatternPlacements(song);
    return song;
}

// Every request starts at 48 kHz with only the given tracks; each test sets just the fields it is
// about.
MidiBounceRequest tracksRequest(std::vector<std::string> ids)
{
    MidiBounceRequest request;
    request.trackIds = std::move(ids);
    request.sampleRate = 48000.0;
    return request;
}

// Discards the plan and returns the refusal text, so a case compares one string whether planning
// succeeds or refuses.
std::string planRefusal(const Song& song, const MidiBounceRequest& request)
{
    return failure([&] { (void)planMidiBounce(song, request); });
}

TEST(BouncePlanner, RefusesRequestsItCannotPlanWithTheirTexts)
{
    const Song song = plannerSong();
    // Shared text for any request that mixes track ids, bus ids, MIDI regions and clip selections,
    // or names none of them.
    const std::string waysText =
        "Choose MIDI regions, complete tracks, or buses/returns for one bounce request.";

    // Each case edits a fresh bass-only request, so only its own change decides the result. The
    // first case shows that the untouched baseline is accepted.
    const struct
    {
        const char* what;
        std::function<void(MidiBounceRequest&)> change;
        std::string expected;
    } cases[] = {
        { "one track", [](MidiBounceRequest&) {}, "accepted" },
        { "no source", [](MidiBounceRequest& r) { r.trackIds.clear(); }, waysText },
        { "tracks and buses", [](MidiBounceRequest& r) { r.routingNodeIds = { "busA" }; }, waysText },
        { "tracks and regions",
          [](MidiBounceRequest& r) {
              r.midiRegions = { { "lead", "c" } };
          },
          waysText },
        { "tracks and a clip selection",
          [](MidiBounceRequest& r) {
              r.selection.midiClips = { { "lead", "c" } };
          },
          waysText },
        { "notes and tracks",
          [](MidiBounceRequest& r) {
              // A note selection together with the baseline's track id gets its own text, not the
              // shared one.
              r.selection.notes = MidiBounceNoteSelection { "lead", "p", "c", { 0 }, false };
          },
          "Choose source-local notes or arrangement clips for one delivery." },
        { "fractional rate", [](MidiBounceRequest& r) { r.sampleRate = 44100.5; },
          "Bounce sample rate must be an integer from 8,000 to 192,000 Hz." },
        { "tail 11 s", [](MidiBounceRequest& r) { r.tailSeconds = 11.0; },
          "Bounce tail must be between 0 and 10 seconds." },
        { "a track without material", [](MidiBounceRequest& r) { r.trackIds = { "pad" }; },
          "The selected sources contain no notes or audio clips to bounce." },
        { "a missing track", [](MidiBounceRequest& r) { r.trackIds = { "gone" }; },
          "A selected bounce track no longer exists." },
        { "a missing bus",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.routingNodeIds = { "gone" };
          },
          "A selected bounce bus or return no longer exists." },
        { "an empty tick range",
          [](MidiBounceRequest& r)
          {
              // Start equals end, so the range is empty. The song ends at 16 * 3840 = 61,440
              // ticks, and the next case's end one tick past that draws the same text.
              r.startTick = 960;
              r.endTick = 960;
          },
          "Choose a nonempty bounce range inside the song." },
        { "an end past the song", [](MidiBounceRequest& r) { r.endTick = 16 * 3840 + 1; },
          "Choose a nonempty bounce range inside the song." },
        { "exact bounds on a MIDI track", [](MidiBounceRequest& r) { r.exactEndSeconds = 4.0; },
          "Use musical tick bounds when bouncing MIDI tracks." },
        { "exact bounds on buses",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.routingNodeIds = { "busA" };
              r.exactStartSeconds = 1.0;
          },
          "Use musical tick bounds for buses and returns." },
        { "exact bounds on regions",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.midiRegions = { { "lead", "c" } };
              r.exactStartSeconds = 1.0;
          },
          "Exact-second bounds apply to audio-track selections." },
        { "exact bounds on an audio track",
          [](MidiBounceRequest& r)
          {
              // Exact seconds are accepted for an audio-track source. Here 1 s to 2.5 s lies
              // inside the 32 s song and covers the start of a1.
              r.trackIds = { "audio" };
              r.exactStartSeconds = 1.0;
              r.exactEndSeconds = 2.5;
          },
          "accepted" },
        { "an exact end past the song",
          [](MidiBounceRequest& r)
          {
              // 32.001 s passes the song's end of 16 bars × 2 s = 32 s by one millisecond.
              r.trackIds = { "audio" };
              r.exactEndSeconds = 32.001;
          },
          "Choose exact audio edges inside the song." },
        { "a repeated region",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.midiRegions = { { "lead", "c" }, { "lead", "c" } };
          },
          "The captured MIDI clip selection contains a duplicate." },
        { "a deleted region",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.midiRegions = { { "lead", "gone" } };
          },
          "A selected MIDI region no longer exists." },
        { "a repeated audio clip",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.selection.audioClips = { { "audio", "a1" }, { "audio", "a1" } };
          },
          "The captured audio clip selection contains a duplicate." },
        { "an audio clip on a MIDI track",
          [](MidiBounceRequest& r)
          {
              // Bass is a MIDI track, so naming it as the owner of an audio clip reads as a change
              // of track type.
              r.trackIds.clear();
              r.selection.audioClips = { { "bass", "a1" } };
          },
          "The selected audio track changed type." },
        { "a deleted audio clip",
          [](MidiBounceRequest& r)
          {
              r.trackIds.clear();
              r.selection.audioClips = { { "audio", "gone" } };
          },
          "A selected audio clip no longer exists." },
        { "MP3 at 160 kbps",
          [](MidiBounceRequest& r)
          {
              // The 48 kHz baseline rate is one the message allows, so the 160 kbps bitrate alone
              // causes this refusal.
              r.fileFormat = 2;
              r.mp3BitrateKbps = 160;
          },
          "Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps." },
    };
    for (const auto& each : cases)
    {
        // A fresh baseline for each case keeps one case's change from leaking into the next.
        MidiBounceRequest request = tracksRequest({ "bass" });
        each.change(request);
        EXPECT_EQ(planRefusal(song, request), each.expected) << each.what;
    }
}

TEST(BouncePlanner, RefusesSongsLongerThanTwoHoursAndFrozenRegions)
{
    Song longSong = plannerSong();
    // At two seconds per bar, 3,601 bars last 7,202 s, just over the 7,200 s of two hours. 3,600
    // bars would last exactly 7,200 s.
    longSong.arrangementBars = 3601;
    EXPECT_EQ(planRefusal(longSong, tracksRequest({ "bass" })),
              "Bounce requires a valid song of at most two hours.");

    Song frozen = plannerSong();
    FrozenTrackLink link;
    link.sourceTrackId = "lead";
    // Linking lead to the audio track marks lead as frozen into that existing track.
    link.audioTrackId = "audio";
    frozen.frozenTracks.push_back(link);
    // An empty id list plus regions keeps the request to the regions source kind only.
    MidiBounceRequest regions = tracksRequest({});
    regions.midiRegions = { { "lead", "c" } };
    EXPECT_EQ(planRefusal(frozen, regions),
              "Unfreeze this instrument before bouncing its source MIDI regions.");

    // A complete frozen instrument is bounced through its rendered audio track.
    const auto plan = planMidiBounce(frozen, tracksRequest({ "lead" }));
    ASSERT_EQ(plan->stems.size(), 1U);
    // The stem plays the linked audio track in place of lead and takes its name from it.
    EXPECT_EQ(plan->stems[0].trackIds, std::vector<std::string> { "audio" });
    EXPECT_EQ(plan->stems[0].name, "audio bounce");
}

TEST(BouncePlanner, LimitsARequestTo64Sources)
{
    Song song = plannerSong();
    std::vector<std::string> ids;
    // Adds 65 MIDI tracks with one note each, one over the limit. The id list holds only these,
    // not the base song's tracks.
    for (int index = 0; index < 65; ++index)
    {
        Track track = test::midiTrack("many-" + std::to_string(index));
        track.notes = { trackNote(0) };
        song.tracks.push_back(track);
        ids.push_back(track.id);
    }
    EXPECT_EQ(planRefusal(song, tracksRequest(ids)), "Bounce at most 64 tracks at a time.");
    // Dropping the last id leaves exactly 64. Stems are separate by default, so each track gets a
    // stem of its own.
    ids.pop_back();
    EXPECT_EQ(planMidiBounce(song, tracksRequest(ids))->stems.size(), 64U);
}

TEST(BouncePlanner, PlansCompleteTracksOverTheWholeSong)
{
    const Song song = plannerSong();
    // Without tick bounds the plan spans the whole song: 16 × 3,840 = 61,440 ticks, 32 s, and 32 ×
    // 48,000 = 1,536,000 frames.
    const auto plan = planMidiBounce(song, tracksRequest({ "bass" }));
    EXPECT_EQ(plan->startTick, 0);
    EXPECT_EQ(plan->endTick, 16 * 3840);
    EXPECT_FALSE(plan->exactSeconds);
    EXPECT_DOUBLE_EQ(plan->endSeconds, 32.0);
    EXPECT_EQ(plan->endFrame, 32U * 48000U);
    // With a start of 0 and no tail, the total equals the end frame.
    EXPECT_EQ(plan->totalFrames, plan->endFrame);
    // A track request renders the caller's song as is, with no arrangement copy or placement
    // offset.
    EXPECT_EQ(*plan->song, song);
    EXPECT_EQ(plan->arrangementSong, nullptr);
    EXPECT_FALSE(plan->arrangementStartTick.has_value());

    // Tick bounds and a tail.
    MidiBounceRequest bounded = tracksRequest({ "bass" });
    // Ticks 1,920 to 3,840 are 1 s to 2 s, or frames 48,000 to 96,000. The 0.5 s tail adds 24,000
    // frames, so the total is 96,000 − 48,000 + 24,000 = 72,000.
    bounded.startTick = 1920;
    bounded.endTick = 3840;
    bounded.tailSeconds = 0.5;
    const auto part = planMidiBounce(song, bounded);
    EXPECT_EQ(part->startFrame, 48000U);
    EXPECT_EQ(part->endFrame, 96000U);
    EXPECT_EQ(part->tailFrames, 24000U);
    EXPECT_EQ(part->totalFrames, 72000U);
}

TEST(BouncePlanner, PlansAnAudioClipSelectionInExactSeconds)
{
    const Song song = plannerSong();
    MidiBounceRequest request = tracksRequest({});
    // At 44.1 kHz the start frame is 2 s × 44,100 = 88,200.
    request.sampleRate = 44100.0;
    // The clips are listed out of song order. The range still runs from a1's start (2 s) to a2's
    // end (10 s + 0.5 s = 10.5 s).
    request.selection.audioClips = { { "audio", "a2" }, { "audio", "a1" } };
    const auto plan = planMidiBounce(song, request);
    EXPECT_TRUE(plan->exactSeconds);
    EXPECT_DOUBLE_EQ(plan->startSeconds, 2.0);
    EXPECT_DOUBLE_EQ(plan->endSeconds, 10.5);
    EXPECT_EQ(plan->startTick, 2 * 1920);
    // Tick bounds are derived from the seconds: 10.5 s × 1,920 = 20,160 ticks.
    EXPECT_EQ(plan->endTick, 10 * 1920 + 960);
    EXPECT_EQ(plan->startFrame, 88200U);
    // The end frame is the start frame plus the 8.5 s length rounded to frames (374,850), not 10.5
    // s converted on its own.
    EXPECT_EQ(plan->endFrame, plan->startFrame + static_cast<std::uint64_t>(std::llround(8.5 * 44100.0)));
    ASSERT_EQ(plan->stems.size(), 1U);
    // Both clips sit on one track, so they form one stem.
    EXPECT_EQ(plan->stems[0].name, "audio bounce");

    // Tick bounds keep a selection musical.
    request.startTick = 0;
    EXPECT_FALSE(planMidiBounce(song, request)->exactSeconds);
}

TEST(BouncePlanner, NamesAndOrdersStems)
{
    Song song = plannerSong();
    song.tracks[1].name = ""; // "bass" unnamed
    // A 300-character name checks how stem names are shortened.
    song.tracks[0].name = std::string(300, 'x');

    // Ids are given bass first, yet the combined stem lists them in song order, lead before bass.
    MidiBounceRequest combined = tracksRequest({ "bass", "lead" });
    combined.separateStems = false;
    auto plan = planMidiBounce(song, combined);
    ASSERT_EQ(plan->stems.size(), 1U);
    EXPECT_EQ(plan->stems[0].name, "Selected mix bounce");
    EXPECT_EQ(plan->stems[0].trackIds, (std::vector<std::string> { "lead", "bass" }));
    EXPECT_TRUE(plan->stems[0].nodeIds.empty());

    // With separate stems, the default, there is one stem per track, again in song order. Lead's
    // name is cut to 220 characters before " bounce" is added, and unnamed bass falls back to
    // "Track bounce".
    plan = planMidiBounce(song, tracksRequest({ "bass", "lead" }));
    ASSERT_EQ(plan->stems.size(), 2U);
    EXPECT_EQ(plan->stems[0].name, std::string(220, 'x') + " bounce");
    EXPECT_EQ(plan->stems[1].name, "Track bounce");
    EXPECT_EQ(plan->stems[1].trackIds, std::vector<std::string> { "bass" });

    // A single named track in a combined request is named after that track, not "Selected mix
    // bounce".
    song.tracks[1].name = "Bass";
    MidiBounceRequest single = tracksRequest({ "bass" });
    single.separateStems = false;
    EXPECT_EQ(planMidiBounce(song, single)->stems[0].name, "Bass bounce");
}

// Adds bus B to plannerSong and routes lead into it, so bus requests can be built with or without
// busA nesting inside busB.
class BusPlanTest : public ::testing::Test
{
protected:
    // "bass" feeds bus A; bus A feeds bus B unless `nested` is false; "lead" feeds bus B.
    static Song busSong(bool nested, bool sidechainFeed = false)
    {
        Song song = plannerSong();
        RoutingNode busB;
        busB.id = "busB";
        busB.name = "Bus B";
        song.routingNodes.push_back(busB);
        // Index 0 is lead.
        song.tracks[0].outputTarget = "busB";
        if (nested)
            song.routingNodes[0].outputTarget = "busB";
        // With nested false, this sidechain send is the only link from busA to busB.
        if (sidechainFeed)
        {
            Send send;
            send.id = "key";
            send.targetId = "busB";
            send.sidechain = true;
            song.routingNodes[0].sends.push_back(send);
        }
        return song;
    }

    static MidiBounceRequest busRequest(bool separate)
    {
        MidiBounceRequest request;
        // Ids are listed busB first; the combined stem below shows they come back in song order.
        request.routingNodeIds = { "busB", "busA" };
        request.separateStems = separate;
        return request;
    }
};

TEST_F(BusPlanTest, RefusesToCombineNestedBusesButNotSidechainFeeds)
{
    // Nested and combined, busA's audio would reach the mix both on its own and through busB, so
    // the combined plan is refused while separate stems are planned.
    EXPECT_EQ(
        planRefusal(busSong(true), busRequest(false)),
        "Nested buses cannot be combined without counting their shared audio twice. Export separate node "
        "stems.");
    EXPECT_EQ(planMidiBounce(busSong(true), busRequest(true))->stems.size(), 2U);

    // First checks that the fixture really builds a sidechain edge from busA to busB, so the
    // accepted combination below rests on that edge.
    const RoutingGraph graph = buildRoutingGraph(busSong(false, true));
    ASSERT_TRUE(std::any_of(graph.edges.begin(), graph.edges.end(),
                            [](const RoutingEdge& edge) {
                                return edge.sourceId == "busA" && edge.destinationId == "busB" &&
                                       edge.sidechain;
                            }));
    const auto sidechain = planMidiBounce(busSong(false, true), busRequest(false));
    ASSERT_EQ(sidechain->stems.size(), 1U);
    EXPECT_EQ(sidechain->stems[0].name, "Selected buses bounce");
    // Node ids follow song order, busA then busB, not the request's order.
    EXPECT_EQ(sidechain->stems[0].nodeIds, (std::vector<std::string> { "busA", "busB" }));
    EXPECT_TRUE(sidechain->stems[0].trackIds.empty());

    MidiBounceRequest one;
    one.routingNodeIds = { "busA" };
    // A single bus stem is named after the bus's name, not its id.
    EXPECT_EQ(planMidiBounce(busSong(false), one)->stems[0].name, "Bus A bounce");
}

TEST_F(BusPlanTest, NeedsMaterialUpstreamOfTheBuses)
{
    Song song = busSong(false);
    song.tracks[1].outputTarget.clear(); // bus A is fed by nothing
    MidiBounceRequest request;
    request.routingNodeIds = { "busA" };
    // Bus A has no notes of its own and nothing upstream, so the bus request has no material.
    EXPECT_EQ(planRefusal(song, request), "The selected sources contain no notes or audio clips to bounce.");
}

TEST(BouncePlanner, PlaysAMutedRegionUnlessMuteAndSoloAreHonoured)
{
    Song song = plannerSong();
    // Mutes lead's clip c and expands again, so the expanded song reflects the muted clip.
    song.tracks[0].midiClips.mutableVector().front().muted = true;
    expandPatternPlacements(song);
    MidiBounceRequest request = tracksRequest({});
    request.midiRegions = { { "lead", "c" } };

    // Mute is not honoured by default, so the plan's own song copy unmutes the clip and keeps both
    // of its notes.
    const auto plan = planMidiBounce(song, request);
    EXPECT_FALSE(plan->song->findMidiClip({ "lead", "c" })->muted);
    EXPECT_EQ(plan->song->tracks[0].notes.size(), 2U);
    // The range is exactly clip c: bar 4 to bar 5, ticks 15,360 to 19,200.
    EXPECT_EQ(plan->startTick, 4 * 3840);
    EXPECT_EQ(plan->endTick, 5 * 3840);
    EXPECT_EQ(plan->midiRegions, (std::vector<ClipRef> { { "lead", "c" } }));
    EXPECT_TRUE(song.findMidiClip({ "lead", "c" })->muted); // the caller's song is untouched

    request.honorMuteSolo = true;
    // A muted clip renders no notes, so the honoured mute leaves nothing to bounce.
    EXPECT_EQ(planRefusal(song, request), "The selected sources contain no notes or audio clips to bounce.");
}

TEST(BouncePlanner, PlansAClipSelectionOfMidiAndAudio)
{
    const Song song = plannerSong();
    MidiBounceRequest request = tracksRequest({});
    // A mixed MIDI and audio selection; startTick keeps it in ticks rather than exact seconds.
    request.selection.midiClips = { { "lead", "c" } };
    request.selection.audioClips = { { "audio", "a1" } };
    request.startTick = 0;
    const auto plan = planMidiBounce(song, request);
    EXPECT_FALSE(plan->exactSeconds);
    // The end is the later of clip c's end at bar 5 (19,200) and a1's end at 3.5 s (6,720 ticks).
    EXPECT_EQ(plan->endTick, 5 * 3840);
    EXPECT_EQ(plan->midiRegions, request.selection.midiClips);
    EXPECT_EQ(plan->selection.audioClips, request.selection.audioClips);
    // There is one stem per source track, in song order: lead, then audio.
    ASSERT_EQ(plan->stems.size(), 2U);
    EXPECT_EQ(plan->stems[0].trackIds, std::vector<std::string> { "lead" });
    EXPECT_EQ(plan->stems[1].trackIds, std::vector<std::string> { "audio" });
}

TEST(BouncePlanner, PlansSelectedPatternNotesThroughThePatternsPlaybackSong)
{
    const Song song = plannerSong();
    MidiBounceRequest request;
    request.sampleRate = 48000.0;
    // Selects note index 1 of pattern p as placed by clip c on lead, not the whole pattern.
    request.selection.notes = MidiBounceNoteSelection { "lead", "p", "c", { 1 }, false };

    const auto plan = planMidiBounce(song, request);
    ASSERT_NE(plan->arrangementSong, nullptr);
    // The arrangement stays the caller's song, while plan->song is a playback song holding only
    // the selected notes.
    EXPECT_EQ(*plan->arrangementSong, song);
    EXPECT_EQ(plan->startTick, 1920); // note 1 plays from 1,920 for 960 ticks
    EXPECT_EQ(plan->endTick, 2880);
    // The placement origin is clip c's start at bar 4. Adding the note's 1,920 gives the
    // arrangement start 15,360 + 1,920 = 17,280.
    EXPECT_EQ(plan->placementOriginTick, 4 * 3840);
    EXPECT_EQ(plan->arrangementStartTick, 4 * 3840 + 1920);
    EXPECT_EQ(plan->selection.notes->noteIndices, std::vector<std::uint64_t> { 1 });
    // Only the selected note is left in the playback song's copy of the pattern.
    ASSERT_EQ(plan->song->findPattern("p")->notes.size(), 1U);
    EXPECT_EQ(plan->song->findPattern("p")->notes[0].start, 1920);
    ASSERT_EQ(plan->stems.size(), 1U);
    EXPECT_EQ(plan->stems[0].trackIds, std::vector<std::string> { "lead" });

    // Without a placement the pattern starts at the arrangement's tick 0.
    request.selection.notes->clipId.clear();
    // With wholePattern and no clip id, the whole one-bar pattern plays, ticks 0 to 3,840.
    request.selection.notes->wholePattern = true;
    const auto whole = planMidiBounce(song, request);
    EXPECT_EQ(whole->startTick, 0);
    EXPECT_EQ(whole->endTick, 3840);
    EXPECT_EQ(whole->placementOriginTick, 0);
    EXPECT_EQ(whole->arrangementStartTick, 0);
}

TEST(BouncePlanner, RefusesStaleOrFrozenNoteSelections)
{
    const Song song = plannerSong();
    // Index 2 is past the pattern's two notes, and {0, 1, 0} repeats index 0; both draw this one
    // text.
    const std::string staleText = "The captured note selection is stale or duplicated.";
    const struct
    {
        MidiBounceNoteSelection notes;
        std::string expected;
    } cases[] = {
        { { "lead", "p", "c", {}, false }, "Select notes in Piano or Steps first." },
        { { "lead", "p", "c", { 2 }, false }, staleText },
        { { "lead", "p", "c", { 0, 1, 0 }, false }, staleText },
        { { "lead", "gone", "", { 0 }, false }, "The selected source pattern no longer exists." },
        { { "gone", "p", "c", { 0 }, false }, "A selected bounce track no longer exists." },
        { { "lead", "p", "c", { 1, 0 }, false }, "accepted" },
    };
    // Index order does not matter, so {1, 0} is accepted, while an empty list asks for a selection
    // first. A missing track draws the track text, not the pattern one.
    for (const auto& each : cases)
    {
        // Each request names only a note selection, so no other source kind affects the result.
        MidiBounceRequest request;
        request.selection.notes = each.notes;
        EXPECT_EQ(planRefusal(song, request), each.expected);
    }

    Song frozen = song;
    FrozenTrackLink link;
    link.sourceTrackId = "lead";
    link.audioTrackId = "audio";
    // Freezing lead refuses note delivery from its pattern, as it refuses lead's MIDI regions
    // above.
    frozen.frozenTracks.push_back(link);
    MidiBounceRequest request;
    request.selection.notes = MidiBounceNoteSelection { "lead", "p", "c", { 0 }, false };
    EXPECT_EQ(planRefusal(frozen, request), "Unfreeze this instrument before delivering its source pattern.");
}

TEST(BouncePlanner, LimitsAiffToWhatFitsFourGibibytes)
{
    // 1,900 bars at 120 BPM; at 192 kHz one tick is 100 frames, the rest comes from the tail.
    Song song = plannerSong();
    // 1,900 bars last 3,800 s, inside the two-hour limit, so only the AIFF size check can refuse.
    song.arrangementBars = 1900;
    MidiBounceRequest request = tracksRequest({ "bass" });
    request.fileFormat = 1;
    request.sampleRate = 192000.0;
    request.startTick = 0;
    // At 192 kHz one tick is 192,000 / 1,920 = 100 frames, so 7,158,278 ticks give 715,827,800
    // frames.
    request.endTick = 7158278;
    // A tail of 74 frames makes a total of 715,827,874 frames, which is accepted; one more frame
    // of tail is refused.
    request.tailSeconds = 74.0 / 192000.0;
    EXPECT_EQ(planMidiBounce(song, request)->totalFrames, 715827874U);
    request.tailSeconds = 75.0 / 192000.0;
    EXPECT_EQ(planRefusal(song, request), "This AIFF exceeds4GiB. Choose WAV for automatic RF64 output.");
    // Format 0 with the same length is accepted, so the limit applies to format 1 only.
    request.fileFormat = 0;
    EXPECT_EQ(planRefusal(song, request), "accepted");
}

TEST(BouncePlanner, CountsTheNotesOfAKitsPartsAsTheKitOwnersMaterial)
{
    // After expansion the kit track holds no notes itself; its parts do, and a request for the kit
    // alone is still accepted.
    Song song = test::splitKitSong();
    song.settings.tempo = 120.0;
    expandPatternPlacements(song);
    ASSERT_TRUE(song.tracks[0].notes.empty());
    EXPECT_EQ(planRefusal(song, tracksRequest({ "kit" })), "accepted");

    // Emptying every part owned by the kit leaves the kit without material.
    for (auto& track : song.tracks)
        if (track.sharedKitOwnerID == "kit")
            track.notes = {};
    EXPECT_EQ(planRefusal(song, tracksRequest({ "kit" })),
              "The selected sources contain no notes or audio clips to bounce.");
}

TEST(BouncePlanner, PlacesAnchoredAndTempoFollowingClipsOfASelection)
{
    Song song = plannerSong();
    // Index 3 is the audio track; clips[0] is a1 at 2 s and clips[1] is a2 at 10 s.
    auto& clips = song.tracks[3].audioClips.mutableVector();
    clips[0].audioTiming = 1.9999; // rounds to tick 3,840, which starts after it
    clips[1].tempoFollow = AudioClipTempoFollow {};
    clips[1].tempoFollow->lengthTicks = 3840; // two seconds, whatever its audio lasts
    MidiBounceRequest request = tracksRequest({});
    request.selection.audioClips = { { "audio", "a1" }, { "audio", "a2" } };

    // The start tick stays at or before the anchored start: 1.9999 s × 1,920 = 3,839.8 ticks gives
    // 3,839, while the seconds keep 1.9999 exactly.
    const auto plan = planMidiBounce(song, request);
    EXPECT_EQ(plan->startTick, 3839);
    EXPECT_DOUBLE_EQ(plan->startSeconds, 1.9999);
    // a2 now lasts 3,840 ticks from 10 s and ends at 12 s, tick 23,040.
    EXPECT_EQ(plan->endTick, 12 * 1920);
    EXPECT_DOUBLE_EQ(plan->endSeconds, 12.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
