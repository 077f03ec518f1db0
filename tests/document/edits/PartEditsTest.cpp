/*
 * Tests the part edits: addPart, removePart, requirePartEditValid, trimWhitespace and Song::part,
 * on small songs built by partSong. Adding a part is checked for its id, name, role defaults, MIDI
 * channel choice, the track limit, and the phrases or pattern clip it gets. Removal is checked
 * case by case: each refusal must leave the song equal to its copy taken before, and a removal
 * that succeeds must also drop the sends and automation lanes that name the removed track.
 */
#include "document/edits/PartEdits.h"

#include "document/edits/WhitespaceTrim.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::makeClip;
using test::makePattern;
using test::midiTrack;
using test::patternNote;
using test::refusalOf;

// A MIDI track on the given channel.
Track partTrack(std::string id, std::int32_t channel = 0)
{
    auto track = midiTrack(std::move(id));
    track.midiChannel = channel;
    return track;
}

// An eight-bar song without patterns holding the given parts.
Song partSong(std::vector<Track> tracks)
{
    // A default song of 8 bars with no patterns or sections.
    Song song;
    song.arrangementBars = 8;
    song.tracks = std::move(tracks);
    return song;
}

// The name copies the id. No startTick or lengthTicks is set, so tests set them when a section
// must be anchored.
Section section(std::string id, std::int32_t startBar, std::int32_t bars, bool locked = false)
{
    Section result;
    result.id = std::move(id);
    result.name = result.id;
    result.startBar = startBar;
    result.bars = bars;
    result.locked = locked;
    return result;
}

TEST(PartEdits, TrimWhitespaceDropsOnlyOuterBlanks)
{
    // Inner blanks, including the double space, are kept.
    EXPECT_EQ(trimWhitespace(" \t\r\n Lead  line \n"), "Lead  line");
    EXPECT_EQ(trimWhitespace(" \t \r\n"), "");
    EXPECT_EQ(trimWhitespace(""), "");
}

TEST(PartEdits, ANewPartTakesTheFirstFreeIdItsRoleDefaultsAndATrimmedName)
{
    // part-0 and part-2 are taken, so part-1 is the first free id. Channels 0 and 1 are in use, so
    // channel 2 is the first free one.
    auto song = partSong({ partTrack("part-0", 0), partTrack("part-2", 1) });
    addPart(song, 3, "  Sub bass\t");
    ASSERT_EQ(song.tracks.size(), 3u);
    const auto& bass = song.tracks.back();
    EXPECT_EQ(bass.id, "part-1");
    EXPECT_EQ(bass.name, "Sub bass");
    EXPECT_EQ(bass.role, 3);
    EXPECT_EQ(bass.program, 38);
    EXPECT_FLOAT_EQ(bass.gain, 0.69f);
    EXPECT_EQ(bass.midiChannel, 2) << "the lowest channel no instrument track uses";

    // After part-1 is added, part-0 to part-2 are taken, so the id is part-3.
    addPart(song, 6, " \t ");
    EXPECT_EQ(song.tracks.back().id, "part-3");
    EXPECT_EQ(song.tracks.back().name, "Pad") << "a blank name gives the role's name";
    EXPECT_EQ(song.tracks.back().program, 89);
    EXPECT_FLOAT_EQ(song.tracks.back().gain, 0.30f);

    // Roles 8 and -1 fall outside the supported range; roles 0 to 6 are accepted in these tests.
    EXPECT_EQ(refusalOf([&] { addPart(song, 8, "x"); }), "Choose a supported musical role for this part.");
    EXPECT_EQ(refusalOf([&] { addPart(song, -1, "x"); }), "Choose a supported musical role for this part.");
}

TEST(PartEdits, DrumRolesTakeTheDrumChannelAndOthersNeverDo)
{
    // Channels 0-8 and 10-15 taken by instrument tracks; an audio track's channel does not count.
    std::vector<Track> tracks;
    for (std::int32_t channel = 0; channel < 16; ++channel)
        if (channel != 9)
            tracks.push_back(partTrack("t" + std::to_string(channel), channel));
    auto song = partSong(tracks);

    auto withAudio = song;
    // The audio track claims channel 15, but only instrument tracks count, so channel 3 is the
    // lowest free one.
    withAudio.tracks[3] = test::audioTrack("t3");
    withAudio.tracks[3].midiChannel = 15;
    addPart(withAudio, 4, "");
    EXPECT_EQ(withAudio.tracks.back().midiChannel, 3) << "only instrument tracks hold channels";

    // With all 15 non-drum channels taken, the channel follows the track count. The count indexes
    // the non-drum channels, so an index of 9 or more shifts one past channel 9: 25 tracks give
    // index 10 and channel 11.
    addPart(song, 3, ""); // 15 tracks: 15 mod 15 = 0
    EXPECT_EQ(song.tracks.back().midiChannel, 0);
    for (int i = 0; i < 9; ++i)
        addPart(song, 5, "");
    EXPECT_EQ(song.tracks.back().midiChannel, 9 + 1)
        << "24 tracks: 24 mod 15 = 9, moved past the drum channel";
    addPart(song, 5, "");
    EXPECT_EQ(song.tracks.back().midiChannel, 11);
    // Roles 0 to 2 always get channel 9, even though all channels are taken.
    for (std::int32_t role = 0; role <= 2; ++role)
    {
        addPart(song, role, "");
        EXPECT_EQ(song.tracks.back().midiChannel, 9) << role;
    }
}

TEST(PartEdits, TheSixtyFourthPartIsTheLast)
{
    std::vector<Track> tracks;
    for (int i = 0; i < 63; ++i)
        tracks.push_back(partTrack("t" + std::to_string(i)));
    auto song = partSong(tracks);
    // The 64th track is accepted; the next one is refused and leaves the song equal to its copy.
    addPart(song, 0, "");
    ASSERT_EQ(song.tracks.size(), 64u);
    const auto full = song;
    EXPECT_EQ(refusalOf([&] { addPart(song, 0, ""); }), "This project has reached the 64-track limit.");
    EXPECT_EQ(song, full);
}

TEST(PartEdits, WithoutPatternsANewPartGetsAPhrasePerFourBarsOfEverySection)
{
    auto song = partSong({ partTrack("lead") });
    song.arrangementBars = 16;
    song.sections = { section("intro", 0, 6), section("verse", 6, 4) };
    song.sections[1].startTick = 6 * 3840;
    song.sections[1].lengthTicks = 4 * 3840 - 960; // anchored, ends a beat early
    // The new track's id is part-0, because "lead" does not follow the part-N pattern. Phrase ids
    // join the section id, the part id and the phrase index. Intro bars 0-6 split into 4 + 2 bars,
    // and the anchored verse gets one phrase of its own tick length.
    addPart(song, 4, "Keys");
    const auto& phrases = song.tracks.back().phrases;
    const std::vector<Phrase> expected {
        { 0, 4 * 3840, "intro/part-0/0", "" },
        { 4 * 3840, 2 * 3840, "intro/part-0/1", "" },
        { 6 * 3840, 4 * 3840 - 960, "verse/part-0/0", "" },
    };
    EXPECT_EQ(phrases, expected);
}

TEST(PartEdits, WithPatternsANewPartPlacesItsOwnPatternOfAtMostFourBars)
{
    auto song = partSong({ partTrack("lead") });
    song.arrangementBars = 2;
    song.patterns.push_back(makePattern("p", 3840));
    song.tracks[0].midiClips.push_back(makeClip("c", "p", 0, 3840));
    // Expands the placement so that the song's pattern material is in place before the part is
    // added.
    expandPatternPlacements(song);

    // In a 2-bar song the new pattern and clip span 2 bars. In the 10-bar song below the pattern
    // is capped at 4 bars.
    addPart(song, 3, "Bass");
    const auto& part = song.tracks.back();
    EXPECT_TRUE(part.phrases.size() == 1 && part.notes.empty());
    ASSERT_EQ(part.midiClips.size(), 1u);
    const auto& clip = part.midiClips[0];
    EXPECT_EQ(clip.start, 0);
    EXPECT_EQ(clip.length, 2 * 3840);
    EXPECT_FALSE(clip.loop);
    const auto* pattern = song.findPattern(clip.patternId);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->name, "Bass 1");
    EXPECT_EQ(pattern->length, 2 * 3840);

    song.arrangementBars = 10;
    addPart(song, 4, "");
    EXPECT_EQ(song.findPattern(song.tracks.back().midiClips.at(0).patternId)->length, 4 * 3840);
}

TEST(PartEdits, ThePartGateRefusesTheFirstCompositionError)
{
    auto song = partSong({ partTrack("lead") });
    // Pitch 200 on an existing track makes the song invalid, so adding any part is refused.
    song.tracks[0].notes = { patternNote(0, 480, 200) };
    const auto before = song;
    EXPECT_EQ(
        refusalOf([&] { addPart(song, 0, ""); }),
        "The edit was not applied: lead: a note has invalid pitch, velocity, duration, or song boundaries.");
    EXPECT_EQ(song, before);
    EXPECT_NO_THROW(requirePartEditValid(partSong({ partTrack("lead") })));
}

// Only the sample rate is set here; at 48,000 frames per second, 96,048 frames last 2.001 s.
std::shared_ptr<const AudioAsset> oneSecondAsset()
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "asset";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    return asset;
}

AudioClip audioClip(std::int64_t start, std::uint64_t frames, bool locked = false)
{
    AudioClip clip;
    clip.id = "audio-" + std::to_string(start);
    clip.start = start;
    clip.frameCount = frames;
    clip.asset = oneSecondAsset();
    clip.locked = locked;
    return clip;
}

TEST(PartEdits, RemovalRefusesWhatWouldBreakOrLoseProtectedMaterial)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> prepare; // on track "b", index 1
        const char* refusal;
    };
    FrozenTrackLink frozen;
    frozen.sourceTrackId = "b";
    frozen.audioTrackId = "x";
    AutomationLane lane;
    lane.id = "lane";
    lane.targetId = "b";
    // Tick 15,359 is one tick before the locked section, yet the lane still refuses removal.
    lane.points = { AutomationPoint { 4 * 3840 - 1, 0.5, AutomationCurve::linear, "p" } };
    // Bars 4 to 6 are locked: ticks [15,360, 23,040), 8 to 12 seconds at 120 BPM.
    const auto lockedFromBar4 = [](Song& song) { song.sections = { section("s", 4, 2, true) }; };
    const std::vector<Case> cases {
        { "kit owner with parts",
          [](Song& s)
          {
              s.tracks[1].sharedKit = true;
              s.tracks[2].sharedKitOwnerID = "b";
          },
          "Remove this kit\u2019s drum part tracks before deleting their shared instrument owner." },
        { "frozen source", [&](Song& s) { s.frozenTracks.push_back(frozen); },
          "Unfreeze this instrument before removing either linked track." },
        { "frozen audio",
          [&](Song& s)
          {
              // Swapping the ids makes "b" the audio side of the frozen link.
              auto link = frozen;
              std::swap(link.sourceTrackId, link.audioTrackId);
              s.frozenTracks.push_back(link);
          },
          "Unfreeze this instrument before removing either linked track." },
        { "locked", [](Song& s) { s.tracks[1].locked = true; }, "Unlock this part before removing it." },
        { "locked clip",
          [](Song& s)
          {
              s.tracks[1].midiClips.push_back(makeClip("c", "p", 0, 3840));
              s.tracks[1].midiClips[0].locked = true;
          },
          "Unlock this MIDI clip before removing its track." },
        { "locked audio", [](Song& s) { s.tracks[1].audioClips.push_back(audioClip(0, 10, true)); },
          "Unlock this audio clip before removing its track." },
        { "locked note",
          [](Song& s)
          {
              s.tracks[1].notes.push_back(patternNote(0, 10, 60));
              s.tracks[1].notes[0].locked = true;
          },
          "This part contains locked notes. Unlock them before removing it." },
        { "clip in locked section",
          [&](Song& s)
          {
              lockedFromBar4(s);
              // A clip from 11,520 with length 3,841 ends one tick into the section at 15,360.
              s.tracks[1].midiClips.push_back(makeClip("c", "p", 3 * 3840, 3840 + 1));
          },
          "This track contains a MIDI placement in a locked section." },
        { "audio into locked section", // 6 s + 2.001 s: a millisecond into the section
          [&](Song& s)
          {
              lockedFromBar4(s);
              s.tracks[1].audioClips.push_back(audioClip(3 * 3840, 96'048));
          },
          "This audio track contains a clip in a locked section." },
        { "note in locked section",
          [&](Song& s)
          {
              lockedFromBar4(s);
              // Tick 23,039 is the last tick of the locked section.
              s.tracks[1].notes.push_back(patternNote(6 * 3840 - 1, 1, 60));
          },
          "This part contains notes in a locked section. Unlock that section before removing the part." },
        { "controller before a later locked section",
          [&](Song& s)
          {
              lockedFromBar4(s);
              // A controller at tick 0, well before the section, still counts as state the section
              // uses.
              s.tracks[1].controllers.push_back(test::controllerEvent(0, 64, 127));
          },
          "This part contains controller state used by a locked section. Unlock that section before removing "
          "the part." },
        { "automation before a locked section",
          [&](Song& s)
          {
              lockedFromBar4(s);
              s.automationLanes.push_back(lane);
          },
          "This track contains automation used by a locked section." },
    };
    // Each case starts from a fresh three-track song and must leave it equal to its copy.
    for (const auto& c : cases)
    {
        auto song = partSong({ partTrack("a"), partTrack("b"), partTrack("c") });
        c.prepare(song);
        const auto before = song;
        EXPECT_EQ(refusalOf([&] { removePart(song, 1); }), c.refusal) << c.name;
        EXPECT_EQ(song, before) << c.name;
    }

    auto only = partSong({ partTrack("a") });
    EXPECT_EQ(refusalOf([&] { removePart(only, 0); }), "Keep at least one part in the project.");
    EXPECT_EQ(refusalOf([&] { removePart(only, 1); }), "Select an existing part before editing.");
    EXPECT_EQ(refusalOf([&] { removePart(only, -1); }), "Select an existing part before editing.");
}

TEST(PartEdits, MaterialOutsideLockedSectionsDoesNotHoldTheRemoval)
{
    // Bars 4 to 6 are locked; notes end at and start at its edges, the audio ends exactly at 8 s.
    auto song = partSong({ partTrack("a"), partTrack("b") });
    song.sections = { section("before", 0, 4), section("s", 4, 2, true), section("after", 6, 2) };
    // The first note ends at 15,360 and the second starts at 23,040, exactly at the locked
    // section's edges, so neither touches it.
    song.tracks[1].notes = { patternNote(0, 4 * 3840, 60), patternNote(6 * 3840, 480, 60) };
    removePart(song, 1);
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_EQ(song.tracks[0].id, "a");

    auto audio = partSong({ partTrack("a"), test::audioTrack("b") });
    audio.sections = song.sections;
    // 384,000 frames are 8 s, ending exactly where the locked section starts.
    audio.tracks[1].audioClips = { audioClip(0, 8 * 48'000) };
    removePart(audio, 1);
    EXPECT_EQ(audio.tracks.size(), 1u);
}

TEST(PartEdits, RemovalDropsSendsAndAutomationThatNameThePart)
{
    auto song = partSong({ partTrack("a"), partTrack("b"), partTrack("c") });
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    bus.sends = { Send { "bs", "b", 0.5f, false, true, true } }; // sidechain sends may name a track
    song.routingNodes.push_back(bus);
    song.tracks[0].sends = { Send { "s1", "b", 0.5f, false, true, true }, Send { "s2", "bus", 0.5f } };
    song.tracks[0].revision = 7;
    AutomationLane lane;
    lane.id = "vol-b";
    lane.targetId = "b";
    AutomationLane kept = lane;
    kept.id = "vol-c";
    kept.targetId = "c";
    song.automationLanes = { lane, kept };

    auto locked = song;
    locked.tracks[0].locked = true;
    EXPECT_EQ(refusalOf([&] { removePart(locked, 1); }),
              "A locked track sends audio to this track. Unlock the sending track before deleting its "
              "destination.");
    auto atLimit = song;
    // At the maximum revision, the sending track cannot be bumped when its send is dropped.
    atLimit.tracks[0].revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(refusalOf([&] { removePart(atLimit, 1); }), "A sending track has reached its revision limit.");
    auto lockedSection = song;
    // The locked bar-7 section holds no material, yet removing a send destination is refused while
    // any section is locked.
    lockedSection.sections = { section("far", 7, 1, true) };
    EXPECT_EQ(refusalOf([&] { removePart(lockedSection, 1); }),
              "Removing this routing destination would change a locked section. Unlock that section first.");
    auto busOnly = lockedSection;
    // Only the bus's sidechain send to "b" remains, and it alone is enough to refuse.
    busOnly.tracks[0].sends.erase(busOnly.tracks[0].sends.begin());
    EXPECT_EQ(refusalOf([&] { removePart(busOnly, 1); }),
              "Removing this routing destination would change a locked section. Unlock that section first.")
        << "a bus send counts too";

    // The removal drops s1 and the bus send, bumps track a from 7 to 8, leaves c's revision at 0,
    // and keeps only the lane for c.
    removePart(song, 1);
    ASSERT_EQ(song.tracks.size(), 2u);
    EXPECT_EQ(song.tracks[1].id, "c");
    ASSERT_EQ(song.tracks[0].sends.size(), 1u);
    EXPECT_EQ(song.tracks[0].sends[0].id, "s2");
    EXPECT_EQ(song.tracks[0].revision, 8u);
    EXPECT_EQ(song.tracks[1].revision, 0u);
    EXPECT_TRUE(song.routingNodes[0].sends.empty());
    ASSERT_EQ(song.automationLanes.size(), 1u);
    EXPECT_EQ(song.automationLanes[0].id, "vol-c");
}

TEST(PartEdits, PartLooksUpAnyTrackByIndex)
{
    auto song = partSong({ partTrack("a"), test::audioTrack("b") });
    // part() returns audio tracks as well, through both the mutable and the const overload. An
    // out-of-range index gives the same refusal that the edits use.
    EXPECT_EQ(song.part(1).id, "b");
    const auto& constant = song;
    EXPECT_EQ(constant.part(0).id, "a");
    EXPECT_EQ(refusalOf([&] { (void)song.part(2); }), "Select an existing part before editing.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
