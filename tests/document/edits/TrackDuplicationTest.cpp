/*
 * Tests for duplicateTrack and for resolving mixer channels. Each test builds a small song,
 * duplicates one track, then checks four things: where the copy lands, which of its ids are fresh
 * or mapped, how patterns and automation lanes are copied and retargeted, and that note seeds
 * still match the source. The refusal tests check which refusal text wins when several blockers
 * apply at once. A serialization double counts the save checks made during an edit and can force
 * one to refuse. The id helpers are tested on their own. The last test covers tracks, buses and
 * the master channel.
 */
#include "document/edits/TrackDuplication.h"

#include "document/mixer/MixerChannelRef.h"
#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/support/MixerTestSongs.h"
#include "document/support/ProjectSerializationDouble.h"
#include "document/support/SongEditRefusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::makeSend;
using tests::point;
using tests::refusalOf;
using tests::routingNode;

// Derives the note and controller ids from the pattern id, so "p1" gives "p1-n1" and "p1-c1".
// Revision 9 lets a copy's reset to revision 0 be told apart from a plain copy.
MidiPattern pattern(std::string id)
{
    MidiPattern result;
    result.id = id;
    result.name = "Pattern " + id;
    result.length = 3840;
    result.revision = 9;
    Note note;
    note.id = id + "-n1";
    note.pitch = 64;
    result.notes.push_back(note);
    ControllerEvent controller;
    controller.id = id + "-c1";
    result.controllers.push_back(controller);
    return result;
}

// Every clip is 3840 long, the same as a pattern, so clips starting at 0, 3840 and 7680 sit end to
// end.
MidiClip clip(std::string id, std::string patternId, std::int64_t start)
{
    MidiClip result;
    result.id = std::move(id);
    result.patternId = std::move(patternId);
    result.start = start;
    result.length = 3840;
    return result;
}

// The regionId ties the performance note to the clip it was rendered from.
Note performanceNote(std::string id, std::string regionId, std::int64_t start)
{
    Note note;
    note.id = std::move(id);
    note.regionId = std::move(regionId);
    note.start = start;
    note.probability = 0.5f;
    return note;
}

// "bass": an instrument and an effect, a send to a bus, two clips placing one pattern and a third
// placing another, the notes, controllers and phrase rendered from them, lanes on its volume, its
// send and its effect's parameter. "keys" comes after it with a lane of its own.
Song midiSong()
{
    // "bass" sits at index 1, so its copy goes in at index 2 and pushes "keys" to index 3.
    auto song = tests::mixerSong({ "lead", "bass", "keys" });
    song.routingNodes = { routingNode("bus") };
    song.patterns = { pattern("p1"), pattern("p2") };
    auto& bass = song.tracks[1];
    bass.name = "Bass";
    bass.revision = 5;
    bass.gain = 0.3f;
    bass.color = 0x123456;
    bass.instrument = tests::pluginSlot("bass-synth", true);
    bass.effects = { tests::pluginSlot("bass-delay") };
    bass.sends = { makeSend("bass-send", "bus") };
    bass.midiClips = { clip("c1", "p1", 0), clip("c2", "p1", 3840), clip("c3", "p2", 7680) };
    // Two notes share the id "p1-n1" and differ only by regionId, so event ids repeat across the
    // clips that place one pattern.
    bass.notes = { performanceNote("p1-n1", "c1", 0), performanceNote("p1-n1", "c2", 3840),
                   performanceNote("p2-n1", "c3", 7680) };
    ControllerEvent controller;
    controller.id = "p1-c1";
    controller.regionId = "c1";
    bass.controllers = { controller };
    Phrase phrase;
    phrase.regionId = "c2";
    bass.phrases = { phrase };

    auto volume = makeLane("bass-volume", "bass", AutomationTarget::volume, { point(0, 0.5, {}, "pt1") });
    volume.revision = 3;
    auto sendLevel =
        makeLane("bass-send-level", "bass", AutomationTarget::sendLevel, { point(0, 0.2, {}, "pt2") });
    sendLevel.parameterId = "bass-send";
    auto effect =
        makeLane("bass-effect", "bass", AutomationTarget::pluginParameter, { point(0, 0.7, {}, "pt3") });
    effect.pluginSlotId = "bass-delay";
    effect.parameterId = "mix";
    // "keys-volume" sits between the bass lanes, so the test can show that copied lanes are
    // appended at the end rather than placed next to their sources.
    song.automationLanes = { volume, makeLane("keys-volume", "keys", AutomationTarget::volume), sendLevel,
                             effect };
    return song;
}

// Looks a track up by id and adds the id to the failure message when it is absent.
const Track& trackWithId(const Song& song, const std::string& id)
{
    const auto* track = song.findTrack(id);
    EXPECT_NE(track, nullptr) << id;
    return *track;
}

TEST(TrackDuplication, CopiesBelowTheSourceWithFreshIdsAndPrivatePatterns)
{
    auto song = midiSong();
    const auto before = song;
    // Collected from the unchanged song, so the test can check that every id the copy made is
    // absent from it.
    const auto usedBefore = collectSongIds(before);
    // The double counts the save checks made while it is in scope; the edit is expected to check
    // both the song before the change and the song after it.
    tests::ProjectSerializationDouble checks;
    const auto newId = duplicateTrack(song, "bass");

    EXPECT_EQ(checks.calls(), 2u) << "the unchanged and the changed song are both checked";
    ASSERT_EQ(song.tracks.size(), 4u);
    EXPECT_EQ(song.tracks[2].id, newId);
    EXPECT_TRUE(newId.starts_with("duplicate-track-"));
    EXPECT_EQ(song.tracks[1], before.tracks[1]) << "the source track is unchanged";
    EXPECT_EQ(song.tracks[3], before.tracks[2]);

    const auto& copy = song.tracks[2];
    const auto& source = before.tracks[1];
    EXPECT_EQ(copy.name, "Bass copy");
    // Revision restarts at 0 on the copy, while mix settings such as gain and colour are copied as
    // they are.
    EXPECT_EQ(copy.revision, 0u);
    EXPECT_EQ(copy.gain, source.gain);
    EXPECT_EQ(copy.color, source.color);
    EXPECT_TRUE(copy.instrument->id.starts_with("duplicate-plugin-"));
    EXPECT_TRUE(copy.effects[0].id.starts_with("duplicate-plugin-"));
    EXPECT_EQ(copy.instrument->identifier, source.instrument->identifier);
    ASSERT_EQ(copy.sends.size(), 1u);
    EXPECT_TRUE(copy.sends[0].id.starts_with("duplicate-send-"));
    EXPECT_EQ(copy.sends[0].targetId, "bus");
    EXPECT_EQ(copy.sends[0].level, source.sends[0].level);

    // Two clips placed p1: their copies place one new pattern; the song gains exactly one
    // pattern per placed pattern, with revision 0 and the notes' own ids.
    ASSERT_EQ(song.patterns.size(), 4u);
    // The new patterns are appended after the two existing ones, in the order the clips first
    // place them: p1's copy, then p2's.
    const auto& p1Copy = song.patterns[2];
    const auto& p2Copy = song.patterns[3];
    EXPECT_EQ(copy.midiClips[0].patternId, p1Copy.id);
    EXPECT_EQ(copy.midiClips[1].patternId, p1Copy.id);
    EXPECT_EQ(copy.midiClips[2].patternId, p2Copy.id);
    EXPECT_TRUE(p1Copy.id.starts_with("duplicate-pattern-"));
    EXPECT_NE(p1Copy.id, p2Copy.id);
    EXPECT_EQ(p1Copy.revision, 0u);
    EXPECT_EQ(p1Copy.notes, before.patterns[0].notes);
    EXPECT_EQ(p1Copy.controllers, before.patterns[0].controllers);
    EXPECT_EQ(p1Copy.name, before.patterns[0].name);
    EXPECT_EQ(song.patterns[0], before.patterns[0]);

    // Clips get new ids; notes, controllers and phrases follow them; event ids stay.
    for (std::size_t c = 0; c < 3; ++c)
    {
        EXPECT_TRUE(copy.midiClips[c].id.starts_with("duplicate-clip-"));
        EXPECT_EQ(copy.notes[c].regionId, copy.midiClips[c].id);
        EXPECT_EQ(copy.notes[c].id, source.notes[c].id);
        // Note ids are kept and no seed is stored here, because the copied clips carry an origin
        // that the seed can be derived from (see the seed test).
        EXPECT_EQ(copy.notes[c].variationSeed, 0u);
    }
    EXPECT_EQ(copy.controllers[0].regionId, copy.midiClips[0].id);
    EXPECT_EQ(copy.controllers[0].id, "p1-c1");
    EXPECT_EQ(copy.phrases[0].regionId, copy.midiClips[1].id);

    // Every id the copy made is new to the song.
    std::set<std::string> fresh { copy.id,          copy.instrument->id, copy.effects[0].id,
                                  copy.sends[0].id, p1Copy.id,           p2Copy.id };
    for (const auto& c : copy.midiClips)
        fresh.insert(c.id);
    for (const auto& id : fresh)
        EXPECT_FALSE(usedBefore.contains(id)) << id;
    // Nine ids: the track, the instrument, the effect, the send, two patterns and three clips. A
    // set of that size shows that no two of them collide.
    EXPECT_EQ(fresh.size(), 9u);
}

TEST(TrackDuplication, CopiesTheLanesThatDriveTheTrackRetargeted)
{
    auto song = midiSong();
    const auto before = song;
    const auto newId = duplicateTrack(song, "bass");
    const auto& copy = trackWithId(song, newId);

    // Four original lanes plus copies of the three bass lanes; the "keys" lane is not copied.
    ASSERT_EQ(song.automationLanes.size(), 7u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(song.automationLanes[i], before.automationLanes[i]);
    const auto& volume = song.automationLanes[4];
    const auto& sendLevel = song.automationLanes[5];
    const auto& effect = song.automationLanes[6];
    for (const auto* lane : { &volume, &sendLevel, &effect })
    {
        EXPECT_EQ(lane->targetId, newId);
        EXPECT_EQ(lane->revision, 0u);
        EXPECT_TRUE(lane->id.starts_with("duplicate-automation-"));
        ASSERT_EQ(lane->points.size(), 1u);
        EXPECT_TRUE(lane->points[0].id.starts_with("duplicate-point-"));
    }
    EXPECT_EQ(volume.points[0].value, 0.5);
    EXPECT_EQ(sendLevel.target, AutomationTarget::sendLevel);
    // The send lane's parameterId goes through the send id map, so it names the copy's own send
    // instead of "bass-send".
    EXPECT_EQ(sendLevel.parameterId, copy.sends[0].id) << "a send lane drives the copy's own send";
    EXPECT_EQ(effect.pluginSlotId, copy.effects[0].id);
    EXPECT_EQ(effect.parameterId, "mix");
}

TEST(TrackDuplication, KeepsTheSourcesNoteSeeds)
{
    auto song = midiSong();
    // Sets a stored seed of 0 on one source note, so its seed has to come from derivation.
    song.tracks[1].notes[0].variationSeed = 0;
    const auto newId = duplicateTrack(song, "bass");
    const auto source = trackWithId(song, "bass");
    const auto copy = trackWithId(song, newId);
    for (std::size_t c = 0; c < copy.midiClips.size(); ++c)
    {
        // Each copied clip records the source track and source clip. noteSeed can then give the
        // copy the same seeds as the source.
        EXPECT_EQ(copy.midiClips[c].originTrackId, "bass");
        EXPECT_EQ(copy.midiClips[c].originClipId, source.midiClips[c].id);
    }
    for (std::size_t n = 0; n < copy.notes.size(); ++n)
        EXPECT_EQ(noteSeed(song, copy, copy.notes[n]), noteSeed(song, source, source.notes[n]));

    // A duplicate of the duplicate keeps the first source's origin, and so its seeds.
    const auto secondId = duplicateTrack(song, newId);
    const auto& second = trackWithId(song, secondId);
    // " copy" is appended to the source's current name, which is already "Bass copy".
    EXPECT_EQ(second.name, "Bass copy copy");
    for (std::size_t c = 0; c < second.midiClips.size(); ++c)
    {
        EXPECT_EQ(second.midiClips[c].originTrackId, "bass");
        EXPECT_EQ(second.midiClips[c].originClipId, source.midiClips[c].id);
    }
    for (std::size_t n = 0; n < second.notes.size(); ++n)
        EXPECT_EQ(noteSeed(song, second, second.notes[n]), noteSeed(song, source, source.notes[n]));
}

// With no clips there is no origin to derive from, so the copy stores each derived seed outright
// and gives events fresh ids.
TEST(TrackDuplication, TrackWithoutClipsStoresDerivedSeedsAndTakesNewEventIds)
{
    auto song = tests::mixerSong({ "a", "b" });
    auto& track = song.tracks[0];
    track.notes = { performanceNote("n1", "", 0), performanceNote("n2", "take-1", 960),
                    performanceNote("n3", "take-1", 1920) };
    // A nonzero stored seed is expected to be carried over as 77 rather than derived again.
    track.notes[2].variationSeed = 77;
    ControllerEvent controller;
    controller.id = "cc1";
    controller.regionId = "take-1";
    track.controllers = { controller };
    const auto before = song;

    const auto newId = duplicateTrack(song, "a");
    const auto& copy = trackWithId(song, newId);
    EXPECT_EQ(song.tracks[0], before.tracks[0]);
    ASSERT_EQ(copy.notes.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n)
    {
        EXPECT_NE(copy.notes[n].variationSeed, 0u);
        // Compared against the seed derived from the untouched song, so the stored value matches
        // what the source plays.
        EXPECT_EQ(copy.notes[n].variationSeed, noteSeed(before, before.tracks[0], before.tracks[0].notes[n]));
        EXPECT_TRUE(copy.notes[n].id.starts_with("duplicate-note-"));
    }
    EXPECT_EQ(copy.notes[2].variationSeed, 77u);
    EXPECT_TRUE(copy.controllers[0].id.starts_with("duplicate-controller-"));
    // A region id that names no clip still gets one fresh id, shared by everything that used it.
    EXPECT_TRUE(copy.notes[0].regionId.empty());
    EXPECT_TRUE(copy.notes[1].regionId.starts_with("duplicate-clip-"));
    EXPECT_EQ(copy.notes[2].regionId, copy.notes[1].regionId);
    EXPECT_EQ(copy.controllers[0].regionId, copy.notes[1].regionId);
}

TEST(TrackDuplication, AudioClipsKeepTheirGroupsAmongThemselves)
{
    auto song = tests::mixerSong({ "vox", "other" });
    auto& vox = song.tracks[0];
    // Both tracks are switched to trackKind 1 and cleared of notes, so that only the clip lists
    // below count.
    vox.trackKind = 1;
    vox.notes.clear();
    AudioClip first;
    first.id = "a1";
    first.groupId = "g1";
    first.timingGroupId = "t1";
    first.tempoFollow.emplace();
    first.tempoFollow->warpMarkers = { AudioWarpMarker { "w1", 0, 0, true } };
    first.tempoFollow->renderedWarpMarkers = { AudioWarpMarker { "w1", 0, 0, true } };
    AudioSourceClip snapshot;
    snapshot.id = "a1";
    snapshot.groupId = "g1";
    snapshot.timingGroupId = "t0";
    first.sourceHistory = { AudioSourceHistoryEntry { "normalize", { snapshot } } };
    // The second clip shares the first clip's group and timing group but has no tempo-follow data
    // and no history.
    auto second = first;
    second.id = "a2";
    second.tempoFollow.reset();
    second.sourceHistory.clear();
    vox.audioClips = { first, second };
    song.tracks[1].trackKind = 1;
    song.tracks[1].notes.clear();

    const auto newId = duplicateTrack(song, "vox");
    const auto& copy = trackWithId(song, newId);
    const auto& c1 = copy.audioClips[0];
    const auto& c2 = copy.audioClips[1];
    EXPECT_TRUE(c1.id.starts_with("duplicate-audio-"));
    EXPECT_NE(c1.id, c2.id);
    EXPECT_TRUE(c1.groupId.starts_with("duplicate-group-"));
    // Group ids are mapped once for each old id, so two clips sharing "g1" share one new group.
    EXPECT_EQ(c1.groupId, c2.groupId);
    EXPECT_TRUE(c1.timingGroupId.starts_with("duplicate-timing-"));
    EXPECT_EQ(c1.timingGroupId, c2.timingGroupId);
    EXPECT_TRUE(c1.tempoFollow->warpMarkers[0].id.starts_with("duplicate-warp-"));
    // Warp-marker ids go through one map, so the rendered marker "w1" gets the same new id as the
    // edited one.
    EXPECT_EQ(c1.tempoFollow->renderedWarpMarkers[0].id, c1.tempoFollow->warpMarkers[0].id);
    const auto& history = c1.sourceHistory[0].sourceClips[0];
    EXPECT_EQ(history.id, c1.id) << "the snapshot shares the clip maps";
    EXPECT_EQ(history.groupId, c1.groupId);
    EXPECT_TRUE(history.timingGroupId.starts_with("duplicate-timing-"));
    // The snapshot's timing group is "t0", not the clip's "t1", so it maps to a different fresh
    // id. Its clip id and group id reuse the clip's maps.
    EXPECT_NE(history.timingGroupId, c1.timingGroupId);

    // A clip of another track in the group blocks duplication; its history does not count.
    song = tests::mixerSong({ "vox", "other" });
    song.tracks[0].trackKind = 1;
    song.tracks[0].audioClips = { first };
    song.tracks[1].trackKind = 1;
    AudioClip linked;
    linked.id = "b1";
    linked.timingGroupId = "t0";
    song.tracks[1].audioClips = { linked };
    EXPECT_FALSE(duplicateTrack(song, "vox").empty());
    // Moving the other track's clip into "t1" links live timing across the two tracks, and
    // duplication is refused.
    song.tracks[1].audioClips[0].timingGroupId = "t1";
    EXPECT_EQ(refusalOf(song, [](Song& s) { (void)duplicateTrack(s, "vox"); }),
              "Unlink this track's audio timing group before duplicating it. Its timing is linked to another "
              "track.");
}

TEST(TrackDuplication, NamesCountUpAndEmptyNamesBecomeTrack)
{
    auto song = tests::mixerSong({ "a", "b" });
    song.tracks[0].name = "Bass";
    song.tracks[1].name = "";
    const auto first = duplicateTrack(song, "a");
    EXPECT_EQ(trackWithId(song, first).name, "Bass copy");
    const auto second = duplicateTrack(song, "a");
    // "Bass copy" already exists, so the next name adds the counter 2.
    EXPECT_EQ(trackWithId(song, second).name, "Bass copy 2");
    // duplicateTrackName only works out the next free name; no track is added.
    EXPECT_EQ(duplicateTrackName(song, song.tracks[0]), "Bass copy 3");
    const auto unnamed = duplicateTrack(song, "b");
    // An empty source name is treated as "Track".
    EXPECT_EQ(trackWithId(song, unnamed).name, "Track copy");
    EXPECT_EQ(duplicateTrackName(song, trackWithId(song, "b")), "Track copy 2");
}

TEST(TrackDuplication, RefusesInOrderWithTheUsersText)
{
    struct Case
    {
        const char* name;
        std::function<void(Song&)> prepare;
        std::string text;
    };
    const auto freezeA = [](Song& s)
    {
        // A frozen link whose audio track is "a" makes "a" count as frozen.
        FrozenTrackLink link;
        link.id = "f";
        link.sourceTrackId = "x";
        link.audioTrackId = "a";
        s.frozenTracks = { link };
    };
    const std::vector<Case> cases {
        { "missing", [](Song& s) { s.tracks[0].id = "z"; },
          "This track no longer exists. Select a track in the timeline." },
        { "duplicated id", [](Song& s) { s.tracks[1].id = "a"; },
          "Track identities are duplicated. Repair the project before duplicating a track." },
        { "64 tracks before frozen and locked",
          [&](Song& s)
          {
              freezeA(s);
              s.tracks[0].locked = true;
              // Fills the song to 64 tracks, so the track-limit refusal shows up even though "a"
              // is also frozen and locked.
              while (s.tracks.size() < 64)
                  s.tracks.push_back(tests::instrumentTrack("t" + std::to_string(s.tracks.size())));
          },
          "The project already has 64 tracks. Remove an unused track before duplicating." },
        { "frozen before locked",
          [&](Song& s)
          {
              freezeA(s);
              s.tracks[0].locked = true;
          },
          "Unfreeze this track before duplicating its instrument and channel strip." },
        { "locked", [](Song& s) { s.tracks[0].locked = true; }, "Unlock this track before duplicating it." },
        { "shared kit", [](Song& s) { s.tracks[0].sharedKit = true; },
          "Restore the original drum kit before duplicating it. Separated drum parts share one instrument." },
        { "drum part", [](Song& s) { s.tracks[0].sharedKitOwnerID = "b"; },
          "Restore the original drum kit before duplicating it. Separated drum parts share one instrument." },
        { "sidechain from a track", [](Song& s) { s.tracks[1].sends = { makeSend("sc", "a", true) }; },
          "Disconnect incoming sidechain sends before duplicating this track, then connect the new track "
          "explicitly." },
        { "sidechain from a bus", [](Song& s) { s.routingNodes[0].sends = { makeSend("sc", "a", true) }; },
          "Disconnect incoming sidechain sends before duplicating this track, then connect the new track "
          "explicitly." },
        { "pattern missing", [](Song& s) { s.tracks[0].midiClips = { clip("c1", "gone", 0) }; },
          "A MIDI pattern is missing. The track was not duplicated." },
    };
    // Each case starts from a fresh two-track song with one bus, so one case's setup cannot leak
    // into the next.
    for (const auto& c : cases)
    {
        auto song = tests::mixerSong({ "a", "b" });
        song.routingNodes = { routingNode("bus") };
        c.prepare(song);
        EXPECT_EQ(refusalOf(song, [](Song& s) { (void)duplicateTrack(s, "a"); }), c.text) << c.name;
    }

    // The check runs on its own for the command's availability.
    auto song = tests::mixerSong({ "a", "b" });
    song.tracks[0].locked = true;
    // The duplicability check throws invalid_argument on its own, without running an edit.
    EXPECT_THROW(song.requireDuplicableTrack("a"), std::invalid_argument);
    EXPECT_NO_THROW(song.requireDuplicableTrack("b"));
    EXPECT_EQ(song.uniqueTrackIndex("b"), 1u);

    // A send of this track to a bus does not block; the copy gets its own send to that bus.
    song.tracks[1].sends = { makeSend("to-bus", "bus") };
    song.routingNodes = { routingNode("bus") };
    const auto newId = duplicateTrack(song, "b");
    EXPECT_EQ(trackWithId(song, newId).sends[0].targetId, "bus");
}

TEST(TrackDuplication, SaveCheckRefusalsPassThroughAndLeaveTheSongUnchanged)
{
    auto song = midiSong();
    // Built with a refusal text, the double makes the save check fail, and duplicateTrack passes
    // that text through unchanged.
    tests::ProjectSerializationDouble refusing("The project cannot be saved.");
    EXPECT_EQ(refusalOf(song, [](Song& s) { (void)duplicateTrack(s, "bass"); }),
              "The project cannot be saved.");
}

TEST(TrackDuplication, FreshIdsAvoidTheUsedSetAndMapsReuseTheirIds)
{
    UsedIdSet used;
    DuplicateIdMap map;
    // mapDuplicateId makes a fresh id for an old id it has not seen before, adds it to the used
    // set and remembers the pair.
    const auto first = mapDuplicateId(used, map, "old", "send");
    EXPECT_TRUE(first.starts_with("duplicate-send-"));
    EXPECT_EQ(mapDuplicateId(used, map, "old", "send"), first);
    // An empty old id maps to empty, so a blank reference stays blank.
    EXPECT_EQ(mapDuplicateId(used, map, "", "send"), "");
    EXPECT_TRUE(used.contains(first));
    // makeDuplicateId always draws a new id, even for the same word.
    const auto second = makeDuplicateId(used, "send");
    EXPECT_NE(second, first);
    EXPECT_TRUE(used.contains(second));

    // The id format: word, clock, counter.
    const auto rest = second.substr(std::string("duplicate-send-").size());
    const auto dash = rest.find('-');
    ASSERT_NE(dash, std::string::npos);
    // After the prefix, only digits and dashes remain, with at least one dash between the two
    // numbers.
    EXPECT_EQ(rest.find_first_not_of("0123456789-"), std::string::npos);

    // The collected ids cover tracks, plugin slots, sends, clips, patterns, events, buses, lanes
    // and points.
    const auto ids = collectSongIds(midiSong());
    for (const auto* id : { "bass", "bass-synth", "bass-delay", "bass-send", "c1", "p1", "p1-n1", "p1-c1",
                            "bus", "bass-send-level", "pt3" })
        EXPECT_TRUE(ids.contains(id)) << id;
}

TEST(MixerChannelRef, ResolvesTracksBusesAndTheMaster)
{
    auto song = tests::mixerSong({ "a", "b" });
    song.routingNodes = { routingNode("bus") };
    song.masterEffects = { tests::pluginSlot("limiter") };
    song.masterRevision = 4;
    song.tracks[1].revision = 7;
    song.tracks[1].effects = { tests::pluginSlot("eq") };

    // An empty id resolves to the master channel, which has no track and takes its revision from
    // masterRevision.
    const auto master = resolveMixerChannel(song, "");
    EXPECT_EQ(master.kind, 2);
    EXPECT_EQ(master.effects, &song.masterEffects);
    EXPECT_EQ(master.track, nullptr);
    EXPECT_EQ(master.revision, 4u);

    const auto track = resolveMixerChannel(song, "b");
    EXPECT_EQ(track.kind, 0);
    EXPECT_EQ(track.index, 1);
    EXPECT_EQ(track.track, &song.tracks[1]);
    EXPECT_EQ(track.revision, 7u);

    const auto bus = resolveMixerChannel(song, "bus");
    EXPECT_EQ(bus.kind, 1);
    EXPECT_EQ(bus.index, 0);
    EXPECT_EQ(bus.revision, 0u);

    // mixerChannelEffects returns the bus's own list, so pushing onto it changes the song.
    mixerChannelEffects(song, "bus").push_back(tests::pluginSlot("comp"));
    EXPECT_EQ(song.routingNodes[0].effects.size(), 1u);

    EXPECT_EQ(refusalOf(song, [](Song& s) { (void)resolveMixerChannel(s, "gone"); }),
              "This mixer channel no longer exists. Open the mixer again.");
    // Renaming the bus to "a" makes it clash with track "a", so effect moves are refused.
    song.routingNodes[0].id = "a";
    EXPECT_EQ(refusalOf(song, [](Song& s) { (void)mixerChannelEffects(s, "a"); }),
              "Mixer channel IDs are duplicated. Repair the project before moving effects.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
