/*
 * Checks patternPlaybackSong, which builds a separate song for auditioning one pattern on one
 * track of a document song. The result keeps only the tracks needed to play it, loops the pattern
 * from tick zero, fixes the tempo at the chosen placement, and moves automation and sends relative
 * to that placement. For a drum part it also adds the whole split kit with its controller state.
 * Fixtures call expandPatternPlacements after changing clips, so the tracks' performance notes
 * match the placements before playback is built. Tests read the returned song and, in one place,
 * check that the document passed in is left unchanged.
 */
#include "document/patterns/PatternPlayback.h"

#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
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

// One 4/4 bar at 960 ticks per quarter note.
constexpr std::int64_t bar = 3840;

// Track "t1" (index 0) places pattern "p" (5,000 ticks, one note on 60) at bar 4 through clip
// "c" with transpose +2; track "t2" places nothing. A bus "bus" exists.
Song playbackSong()
{
    auto song = test::patternSong();
    auto pattern = makePattern("p", 5000);
    pattern.notes = { patternNote(100, 200, 60, "n1") };
    song.patterns = { pattern, makePattern("other", bar) };
    auto clip = makeClip("c", "p", 4 * bar, 5000);
    clip.transpose = 2;
    song.tracks[0].midiClips = { clip };
    // Mute and solo are set so that playback can be shown to clear them.
    song.tracks[0].mute = true;
    song.tracks[0].solo = true;
    song.tracks.push_back(test::midiTrack("t2"));
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    song.sections.push_back(Section {});
    song.markers.push_back(Marker { "m", "Marker", 0, 0 });
    // Runs last, after every clip and pattern change, so the performance notes reflect the final
    // placements.
    expandPatternPlacements(song);
    return song;
}

TEST(PatternPlayback, ThePatternPlaysOnceFromTickZeroInALoopOfItsLength)
{
    const auto song = playbackSong();
    const auto result = patternPlaybackSong(song, 0, "p", "");
    // 5000 / 3840 is about 1.3 bars, which rounds up to 2.
    EXPECT_EQ(result.arrangementBars, 2) << "5,000 ticks round up to two bars";
    EXPECT_EQ(arrangementEndTick(result), 5000);
    ASSERT_TRUE(result.loopRange.has_value());
    EXPECT_EQ(*result.loopRange, (TimelineLoopRange { 0, 5000 }));
    // Sections, markers and chords of the document are not carried over.
    EXPECT_TRUE(result.sections.empty() && result.markers.empty() && result.chords.empty());
    ASSERT_EQ(result.tracks.size(), 1u);
    const auto& track = result.tracks[0];
    EXPECT_EQ(track.id, "t1");
    EXPECT_FALSE(track.mute || track.solo);
    ASSERT_EQ(track.midiClips.size(), 1u);
    // The pattern is heard through one generated clip at tick 0 spanning the whole pattern,
    // whatever the original placement's start.
    EXPECT_EQ(track.midiClips[0].id, "pattern-playback");
    EXPECT_EQ(track.midiClips[0].start, 0);
    EXPECT_EQ(track.midiClips[0].length, 5000);
    ASSERT_EQ(result.patterns.size(), 1u);
    EXPECT_EQ(result.patterns[0].id, "p");
    ASSERT_EQ(track.notes.size(), 1u) << "the performance is rendered";
    EXPECT_EQ(track.notes[0].start, 100);
    EXPECT_EQ(track.notes[0].pitch, 60) << "an ordinary track plays the pattern untransposed";
    EXPECT_EQ(song.tracks.size(), 2u) << "the document is only read";

    // Naming placement "c" still gives pitch 60: its +2 transpose is not applied on an ordinary
    // track.
    const auto fromPlacement = patternPlaybackSong(song, 0, "p", "c");
    EXPECT_EQ(fromPlacement.tracks[0].notes[0].pitch, 60);
}

TEST(PatternPlayback, RefusesAnUnplayableChoice)
{
    auto song = playbackSong();
    song.tracks.push_back(test::audioTrack("audio"));
    const std::string instrument = "Select a MIDI instrument for pattern playback.";
    // −1 and 3 are outside the three tracks, and 2 is the audio track added above.
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, -1, "p", ""); }), instrument);
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, 3, "p", ""); }), instrument);
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, 2, "p", ""); }), instrument);
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, 0, "gone", ""); }),
              "The MIDI pattern no longer exists.");
    const std::string moved =
        "The pattern's automation reference placement changed. Select the pattern placement again.";
    // Placement "c" plays "p", so asking for "other" through it is refused; so is asking through
    // track 1, which does not hold "c".
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, 0, "other", "c"); }), moved)
        << "the placement now plays another pattern";
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, 1, "p", "c"); }), moved) << "not on this track";
    // A zero-length pattern is refused at playback with its own message.
    song.patterns[1].length = 0;
    EXPECT_EQ(refusalOf([&] { (void)patternPlaybackSong(song, 0, "other", ""); }),
              "The pattern has an invalid source length.");
}

TEST(PatternPlayback, ThePlacementFixesTheTempo)
{
    auto song = playbackSong();
    song.tempoMode = TempoMode::tempoMap;
    TempoPoint first;
    first.bpm = 120.0;
    TempoPoint slower;
    slower.tick = 4 * bar;
    slower.bpm = 90.0;
    song.tempos = { first, slower };
    // The placement starts at 4 bars, where the map has changed to 90 bpm, so the result uses a
    // single fixed step point at tick 0 with that tempo.
    const auto result = patternPlaybackSong(song, 0, "p", "c");
    EXPECT_EQ(result.tempoMode, TempoMode::fixed);
    EXPECT_DOUBLE_EQ(result.settings.tempo, 90.0);
    ASSERT_EQ(result.tempos.size(), 1u);
    EXPECT_EQ(result.tempos[0].tick, 0);
    EXPECT_DOUBLE_EQ(result.tempos[0].bpm, 90.0);
    EXPECT_EQ(result.tempos[0].curve, TempoCurve::step);
    EXPECT_FALSE(result.tempos[0].hasRamp);
    // Without a placement the tempo is read at tick 0, where the map gives 120.
    EXPECT_DOUBLE_EQ(patternPlaybackSong(song, 0, "p", "").settings.tempo, 120.0) << "no placement: tick 0";
}

TEST(PatternPlayback, AutomationOverThePlacementMovesToTheStartAndSendsStayInside)
{
    auto song = playbackSong();
    // The clip starts 960 ticks before the pattern does: origin -960.
    song.tracks[0].midiClips[0].start = 960;
    song.tracks[0].midiClips[0].sourceOffset = 1920;
    song.tracks[0].midiClips[0].length = 3000;
    song.tracks[0].sends = { Send { "s-bus", "bus", 0.5f }, Send { "s-t2", "t2", 0.5f, false, true, true } };
    expandPatternPlacements(song);
    song.automationLanes = {
        test::automationLane(
            "vol", "t1",
            { { 0, 0.5, AutomationCurve::hold, "a" }, { 480, 0.8, AutomationCurve::hold, "b" } }),
        test::automationLane("other", "t2", { { 0, 0.5, AutomationCurve::hold, "c" } }),
        test::automationLane("master", "", { { 10'000, 0.5, AutomationCurve::hold, "d" } }),
    };
    // Lane points shift by the origin: document tick 0 becomes 0 − (−960) = 960, and tick 480
    // becomes 1440. Points past the 5000-tick pattern are cut.
    const auto result = patternPlaybackSong(song, 0, "p", "c");
    // Lane "other" targets t2, which playback leaves out; the lane with an empty target is kept.
    ASSERT_EQ(result.automationLanes.size(), 2u) << "the lane of a track left out is dropped";
    const auto& volume = result.automationLanes[0];
    EXPECT_EQ(volume.id, "vol");
    ASSERT_GE(volume.points.size(), 2u);
    EXPECT_EQ(volume.points[0].tick, 960) << "copied from tick 0, at its distance from the origin";
    EXPECT_EQ(volume.points[1].tick, 1440);
    EXPECT_LE(volume.points.back().tick, 5000);
    EXPECT_EQ(result.automationLanes[1].id, "master");
    EXPECT_TRUE(result.automationLanes[1].points.empty()) << "its point lies past the window";

    const auto& sends = result.tracks[0].sends;
    // The send to t2 is dropped along with that track, and the bus send remains.
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].id, "s-bus");
}

// The split kit of the test songs, with second placements at bar 1 and controller events in the
// kit's source pattern: CC1 40 at 0, sustain on at 100, CC1 50 at 2,000.
Song kitSong()
{
    auto song = test::splitKitSong();
    auto& drums = *song.findPattern("drums");
    drums.controllers = { controllerEvent(0, 1, 40, "cc-a"), controllerEvent(100, 64, 127, "cc-b"),
                          controllerEvent(2000, 1, 50, "cc-c") };
    // A second kit placement one bar in gives the kit controllers an earlier pass to carry values
    // over from.
    song.tracks[0].sharedKitSources.push_back(makeClip("kit-clip-2", "drums", bar, bar));
    song.tracks[1].midiClips.push_back(makeClip("kick-clip-2", "kick-drums", bar, bar));
    auto transposed = makeClip("snare-clip-2", "kick-drums", bar, bar); // the kick pattern, up to pad 38
    transposed.transpose = 2;
    transposed.originTrackId = "kit";
    transposed.originClipId = "kit-clip-2";
    // The transposed clip is tied to the kit's second source through originTrackId and
    // originClipId.
    song.tracks[2].midiClips.push_back(transposed);
    expandPatternPlacements(song);
    return song;
}

TEST(PatternPlayback, ADrumPartPlaysWithItsWholeKit)
{
    const auto song = kitSong();
    // Auditions the snare part through placement "snare-clip-2"; the result holds the kit owner
    // and both parts.
    const auto result = patternPlaybackSong(song, 2, "kick-drums", "snare-clip-2");
    ASSERT_EQ(result.tracks.size(), 3u);
    const auto& owner = result.tracks[0];
    const auto& kick = result.tracks[1];
    const auto& snare = result.tracks[2];
    EXPECT_EQ(owner.id, "kit");
    EXPECT_TRUE(owner.sharedKit);
    EXPECT_FALSE(owner.mute);
    // The owner keeps the shared kit but plays no notes of its own; its controller state comes
    // through one generated source.
    EXPECT_TRUE(owner.notes.empty() && owner.midiClips.empty());

    ASSERT_EQ(owner.sharedKitSources.size(), 1u);
    const auto* context = result.findPattern(owner.sharedKitSources[0].patternId);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->name, "Kit controller context");
    EXPECT_EQ(context->id.rfind("kit-controls-", 0), 0u) << context->id;
    EXPECT_EQ(owner.sharedKitSources[0].id.rfind("kit-control-clip-", 0), 0u);
    std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>> events;
    for (const auto& event : context->controllers)
    {
        events.emplace_back(event.tick, event.controller, event.value);
        EXPECT_FALSE(event.id.empty());
    }
    // When the placement begins, sustain was last set to 127 and CC1 to 50 by the earlier pass.
    // Those values go at tick 0 with controller 64 before 1, and the source events follow from
    // tick 0, including CC1 40.
    EXPECT_EQ(events, (std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t>> {
                          { 0, 64, 127 }, { 0, 1, 50 }, { 0, 1, 40 }, { 100, 64, 127 }, { 2000, 1, 50 } }))
        << "values reached before the placement come first, highest controller number first";

    EXPECT_EQ(snare.id, "snare");
    EXPECT_FALSE(snare.mute);
    ASSERT_EQ(snare.midiClips.size(), 1u);
    EXPECT_EQ(snare.midiClips[0].id, "pattern-playback");
    EXPECT_EQ(snare.midiClips[0].transpose, 2);
    ASSERT_EQ(snare.notes.size(), 1u);
    // 36 from the kick pattern plus the placement's +2 gives pad 38.
    EXPECT_EQ(snare.notes[0].pitch, 38) << "a drum part plays its placement's transposition";

    // The kick part stays in the song but muted; its clip points at a generated audition pattern
    // named after the track.
    EXPECT_TRUE(kick.mute);
    ASSERT_EQ(kick.midiClips.size(), 1u);
    const auto* audition = result.findPattern(kick.midiClips[0].patternId);
    ASSERT_NE(audition, nullptr);
    EXPECT_EQ(audition->name, "kick");
    ASSERT_EQ(audition->notes.size(), 1u);
    const auto& heard = audition->notes[0];
    EXPECT_EQ(heard.start, 0);
    EXPECT_FALSE(heard.id.empty());
    const auto& documentKick = song.tracks[1];
    // The expected seed is the one the document's second kick note gets, so the audition makes the
    // same chance decisions as the arrangement.
    EXPECT_EQ(heard.variationSeed, noteSeed(song, documentKick, documentKick.notes[1]))
        << "the note keeps the chance decisions it has in the document";

    // Without a placement reference, the part's first placement of "kick-drums" is used, here the
    // one added by kitSong with transpose 2.
    const auto first = patternPlaybackSong(song, 2, "kick-drums", "");
    EXPECT_EQ(first.tracks[2].midiClips[0].transpose, 2) << "without a reference, the part's first placement";
}

TEST(PatternPlayback, KitSourcesRetainedPastTheSongEndStillGiveTheKitContext)
{
    auto song = kitSong();
    song.explicitEndTick = 16 * bar;
    // This source starts at bar 20, beyond the explicit 16-bar end, and playback of the snare
    // placement still produces its note.
    song.tracks[0].sharedKitSources.push_back(makeClip("kit-clip-late", "drums", 20 * bar, bar));
    const auto result = patternPlaybackSong(song, 2, "snare-drums", "snare-clip");
    EXPECT_EQ(result.tracks[2].notes.size(), 1u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
