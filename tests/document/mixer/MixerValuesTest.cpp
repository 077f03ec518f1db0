/*
 * Tests the mixer value path: mixerChannelState reads a snapshot of one channel (a track, a
 * routing node, or the master under the empty id) with its revision and its volume and pan
 * automation lanes, and applyMixValue applies one gain, pan, mute or solo value against that
 * snapshot. Applying returns true only when a value changed, bumps that channel's revision and
 * runs the project check, which a test double stands in for. The tests cover each channel kind,
 * damaged channels, ranges, stale snapshots, Read automation, locks and the revision limit.
 */
#include "document/mixer/MixerValues.h"
#include "document/support/MixerTestSongs.h"
#include "document/support/ProjectSerializationDouble.h"
#include "document/support/SongEditRefusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::point;
using tests::refusalOf;
using tests::routingNode;

// Reads a fresh snapshot and applies one value inside refusalOf, so a refusal from either the read
// or the apply comes back as text; an accepted change gives an empty string, as the range test
// expects for bus gain 1.5.
std::string mixRefusal(Song& song, const std::string& channel, MixParameter parameter, double value)
{
    return refusalOf(song,
                     [&](Song& s)
                     {
                         const auto state = mixerChannelState(s, channel);
                         static_cast<void>(applyMixValue(s, state, parameter, value));
                     });
}

// Applies one value to a fresh snapshot and returns whether the song changed; refusals are not
// caught here.
bool mix(Song& song, const std::string& channel, MixParameter parameter, double value)
{
    return applyMixValue(song, mixerChannelState(song, channel), parameter, value);
}

// Two tracks plus two routing nodes: bus, which reads as kind 1, and verb, made with 1 as its
// second argument, which reads as kind 2. Starting revisions 3 on t1 and 5 on the master make
// later bumps visible.
Song mixerChannels()
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.routingNodes = { routingNode("bus"), routingNode("verb", 1) };
    song.tracks[0].revision = 3;
    song.masterRevision = 5;
    return song;
}

TEST(MixerValues, TheEmptyIdReadsTheMasterAndItsLanes)
{
    auto song = mixerChannels();
    song.masterGain = 1.5f;
    song.masterPan = -0.25f;
    song.masterMute = true;
    auto pan = makeLane("z-pan", "", AutomationTarget::pan);
    pan.readMode = AutomationReadMode::off;
    pan.revision = 9;
    song.automationLanes = { pan, makeLane("a-volume", "", AutomationTarget::volume, { point(0, 1.0) }),
                             makeLane("track-volume", "t1", AutomationTarget::volume),
                             makeLane("master-cc", "", AutomationTarget::pluginParameter) };
    // Only the master's volume and pan lanes are listed, ordered by id so a-volume comes before
    // z-pan despite the vector order; the track lane and the plugin-parameter lane are left out.
    // Each entry carries the lane's revision (9 for the pan lane) and whether it has points. The
    // master reads as kind 3 with revision 5.
    const auto state = mixerChannelState(song, "");
    const MixerChannelState expected {
        "",     3,    1.5f,
        -0.25f, true, false,
        false,  5,    { { "a-volume", 0, 0, 0, true }, { "z-pan", 1, 9, 1, false } }
    };
    EXPECT_EQ(state, expected);
}

TEST(MixerValues, ChannelsOfEachKind)
{
    auto song = mixerChannels();
    song.tracks[0].solo = true;
    song.tracks[0].locked = true;
    song.routingNodes[1].gain = 2.0f;
    const auto track = mixerChannelState(song, "t1");
    EXPECT_EQ(track.kind, 0);
    EXPECT_TRUE(track.solo);
    EXPECT_TRUE(track.locked);
    EXPECT_EQ(track.revision, 3u);
    // 0.65 is the gain t1 starts with here; the held-value test also treats it as t1's current
    // gain.
    EXPECT_EQ(track.gain, 0.65f);
    EXPECT_EQ(mixerChannelState(song, "bus").kind, 1);
    const auto returnState = mixerChannelState(song, "verb");
    EXPECT_EQ(returnState.kind, 2);
    // A return accepts gain 2.0, the top of the bus and return range, and routing nodes start at
    // revision 0.
    EXPECT_EQ(returnState.gain, 2.0f);
    EXPECT_EQ(returnState.revision, 0u);
}

TEST(MixerValues, ReadingRefusesDamagedChannels)
{
    struct Case
    {
        const char* name;
        const char* channel;
        std::function<void(Song&)> damage;
        const char* refusal;
    };
    // Every case applies mute 1.0, a valid change, so each refusal comes from reading the damaged
    // channel, not from the value.
    const Case cases[] = {
        { "missing", "gone", [](Song&) {}, "This mixer channel no longer exists. Open its controls again." },
        { "track and bus share an id", "t1", [](Song& s) { s.routingNodes[0].id = "t1"; },
          "Mixer channel IDs must be unique. Repair the project before editing." },
        { "bad bus type", "bus", [](Song& s) { s.routingNodes[0].type = 7; },
          "The mixer channel has an invalid bus type." },
        { "track gain 1.5", "t1", [](Song& s) { s.tracks[0].gain = 1.5f; },
          "This channel has invalid mixer settings. Repair the project before editing." },
        { "bus pan -1.5", "bus", [](Song& s) { s.routingNodes[0].pan = -1.5f; },
          "This channel has invalid mixer settings. Repair the project before editing." },
        { "repeated lane id", "t1",
          [](Song& s)
          {
              s.automationLanes = { makeLane("lane", "t1", AutomationTarget::volume),
                                    makeLane("lane", "t1", AutomationTarget::pan) };
          },
          "Mixer automation lane IDs must be unique and nonempty." },
        { "lane mode 2", "t1",
          [](Song& s)
          {
              s.automationLanes = { makeLane("lane", "t1", AutomationTarget::volume) };
              s.automationLanes[0].readMode = static_cast<AutomationReadMode>(2);
          },
          "This mixer automation lane has an invalid mode." },
    };
    for (const auto& c : cases)
    {
        auto song = mixerChannels();
        c.damage(song);
        EXPECT_EQ(mixRefusal(song, c.channel, MixParameter::mute, 1.0), c.refusal) << c.name;
    }

    auto song = mixerChannels();
    // A NaN pan makes mixerChannelState itself throw std::invalid_argument, before any value is
    // applied.
    song.routingNodes[0].pan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(static_cast<void>(mixerChannelState(song, "bus")), std::invalid_argument);

    // A lane of another kind with a broken mode is not the mixer's business.
    song = mixerChannels();
    song.automationLanes = { makeLane("cc", "t1", AutomationTarget::midiController) };
    song.automationLanes[0].readMode = static_cast<AutomationReadMode>(2);
    EXPECT_NO_THROW(static_cast<void>(mixerChannelState(song, "t1")));
}

TEST(MixerValues, ApplyingChangesOneControlAndCountsTheRevision)
{
    auto song = mixerChannels();
    tests::ProjectSerializationDouble projectCheck;
    // Four accepted changes to t1 raise its revision from 3 to 7 and run the project check once
    // each.
    EXPECT_TRUE(mix(song, "t1", MixParameter::gain, 0.5));
    EXPECT_TRUE(mix(song, "t1", MixParameter::pan, -1.0));
    EXPECT_TRUE(mix(song, "t1", MixParameter::mute, 1.0));
    EXPECT_TRUE(mix(song, "t1", MixParameter::solo, 1.0));
    EXPECT_EQ(song.tracks[0].gain, 0.5f);
    EXPECT_EQ(song.tracks[0].pan, -1.0f);
    EXPECT_TRUE(song.tracks[0].mute);
    EXPECT_TRUE(song.tracks[0].solo);
    EXPECT_EQ(song.tracks[0].revision, 7u);
    EXPECT_EQ(projectCheck.calls(), 4u);

    // The master keeps its own counter, which goes from 5 to 6.
    EXPECT_TRUE(mix(song, "", MixParameter::gain, 1.5));
    EXPECT_EQ(song.masterGain, 1.5f);
    EXPECT_EQ(song.masterRevision, 6u);
    EXPECT_TRUE(mix(song, "verb", MixParameter::gain, 1.5));
    EXPECT_TRUE(mix(song, "bus", MixParameter::gain, 0.1));
    EXPECT_EQ(song.routingNodes[0].gain, 0.1f); // the value rounded to a float
    EXPECT_EQ(song.routingNodes[1].gain, 1.5f);
}

TEST(MixerValues, SettingTheHeldValueChangesNothingEvenWhereChangesAreRefused)
{
    auto song = mixerChannels();
    song.tracks[0].locked = true;
    Section section;
    section.locked = true;
    song.sections.push_back(section);
    song.automationLanes = { makeLane("lane", "t1", AutomationTarget::volume, { point(0, 1.0) }) };
    // Each value below equals what the channel already holds (t1 gain 0.65, mute off, master mute
    // off, bus pan 0), so applying returns false and the song stays equal to this copy. The track
    // lock, the locked section, the Read lane with points and a project check set to refuse would
    // each stop a real change, yet none is reported and the check is never called, so the
    // no-change test comes first.
    const auto before = song;
    tests::ProjectSerializationDouble projectCheck("refused");
    EXPECT_FALSE(mix(song, "t1", MixParameter::gain, 0.65));
    EXPECT_FALSE(mix(song, "t1", MixParameter::mute, 0.0));
    EXPECT_FALSE(mix(song, "", MixParameter::mute, 0.0));
    EXPECT_FALSE(mix(song, "bus", MixParameter::pan, 0.0));
    EXPECT_EQ(song, before);
    EXPECT_EQ(projectCheck.calls(), 0u);
}

TEST(MixerValues, RefusesValuesOutsideTheirRange)
{
    auto song = mixerChannels();
    // Track gain allows 0 to 1, while buses, returns and the master allow 0 to 2 and share the
    // bus/return message.
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::gain, 1.5), "Track gain must be between 0 and 1.");
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::gain, -0.1), "Track gain must be between 0 and 1.");
    for (const auto* channel : { "bus", "verb", "" })
    {
        EXPECT_EQ(mixRefusal(song, channel, MixParameter::gain, 1.5), "") << channel;
        EXPECT_EQ(mixRefusal(song, channel, MixParameter::gain, 2.5),
                  "Bus/return gain must be between 0 and 2.")
            << channel;
        EXPECT_EQ(mixRefusal(song, channel, MixParameter::solo, 1.0),
                  "Solo is available on instrument/audio tracks, not buses or returns.")
            << channel;
        EXPECT_EQ(mixRefusal(song, channel, MixParameter::mute, 0.5), "Mute requires exactly 0 or 1.")
            << channel;
    }
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::pan, 1.01), "Pan must be between -1 and 1.");
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::solo, 2.0), "Solo requires exactly 0 or 1.");
    // Index 4 is not a MixParameter value, so it is refused; with a NaN value the finiteness
    // refusal is reported instead, so the value is checked before the control.
    EXPECT_EQ(mixRefusal(song, "t1", static_cast<MixParameter>(4), 1.0), "Choose a supported mixer control.");
    EXPECT_EQ(mixRefusal(song, "t1", static_cast<MixParameter>(4), std::numeric_limits<double>::quiet_NaN()),
              "Enter a finite mixer value.");
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::gain, std::numeric_limits<double>::quiet_NaN()),
              "Enter a finite mixer value.");
    // A hand-built snapshot for a channel that does not exist: an infinite value is refused as
    // non-finite before the channel is looked up, and a finite one reports the missing channel.
    MixerChannelState gone;
    gone.channelId = "gone";
    EXPECT_EQ(
        refusalOf(song, [&](Song& s)
                  { applyMixValue(s, gone, MixParameter::gain, std::numeric_limits<double>::infinity()); }),
        "Enter a finite mixer value.");
    EXPECT_EQ(refusalOf(song, [&](Song& s) { applyMixValue(s, gone, MixParameter::gain, 0.5); }),
              "This mixer channel no longer exists. Open its controls again.");
}

TEST(MixerValues, AHeldSnapshotGoesStaleWithEveryChangeOfTheChannel)
{
    auto song = mixerChannels();
    const auto stale = "This mixer channel or its automation changed. Open its controls again.";

    const auto bus = mixerChannelState(song, "bus");
    // The first apply succeeds and bumps the bus revision, so the same snapshot is refused
    // afterwards.
    EXPECT_TRUE(applyMixValue(song, bus, MixParameter::gain, 0.5));
    EXPECT_EQ(refusalOf(song, [&](Song& s) { applyMixValue(s, bus, MixParameter::gain, 0.7); }), stale);

    song.automationLanes = { makeLane("lane", "t1", AutomationTarget::volume) };
    const auto track = mixerChannelState(song, "t1");
    song.automationLanes[0].points.push_back(point(0, 0.5));
    // Changing a lane and bumping its revision stales the track snapshot for every control, even
    // mute and solo, which the lane does not drive.
    ++song.automationLanes[0].revision;
    EXPECT_EQ(refusalOf(song, [&](Song& s) { applyMixValue(s, track, MixParameter::solo, 1.0); }), stale);
    EXPECT_EQ(refusalOf(song, [&](Song& s) { applyMixValue(s, track, MixParameter::mute, 1.0); }), stale);

    const auto beforeNewLane = mixerChannelState(song, "t1");
    // Adding a lane also stales a snapshot, though no existing revision moved.
    song.automationLanes.push_back(makeLane("lane-2", "t1", AutomationTarget::pan));
    EXPECT_EQ(refusalOf(song, [&](Song& s) { applyMixValue(s, beforeNewLane, MixParameter::mute, 1.0); }),
              stale);
}

TEST(MixerValues, ReadAutomationWithPointsDrivesItsOwnControlOnly)
{
    auto song = mixerChannels();
    song.automationLanes = { makeLane("pan", "t1", AutomationTarget::pan, { point(0, 0.5) }),
                             makeLane("volume", "t1", AutomationTarget::volume) };
    const auto driven = "This control is driven by Read automation. Turn that lane Off or edit its points "
                        "before changing the "
                        "fader/pan.";
    // The pan lane is in Read mode with a point, so it refuses pan changes; the volume lane has no
    // points and leaves gain free, and neither lane affects mute or solo.
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::pan, 0.1), driven);
    EXPECT_TRUE(mix(song, "t1", MixParameter::gain, 0.1)); // a Read lane without points
    EXPECT_TRUE(mix(song, "t1", MixParameter::mute, 1.0));
    EXPECT_TRUE(mix(song, "t1", MixParameter::solo, 1.0));
    song.automationLanes[0].readMode = AutomationReadMode::off;
    // Turning the lane off frees pan again.
    EXPECT_TRUE(mix(song, "t1", MixParameter::pan, 0.1));
}

TEST(MixerValues, LocksSectionsAndRevisionLimitsRefuseRealChanges)
{
    auto song = mixerChannels();
    song.tracks[0].locked = true;
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::mute, 1.0), "Unlock the track before changing its mix.");
    song.tracks[0].locked = false;

    Section section;
    section.locked = true;
    song.sections.push_back(section);
    // Any locked section refuses whole-channel changes on tracks, buses and the master alike.
    for (const auto* channel : { "t1", "bus", "" })
        EXPECT_EQ(mixRefusal(song, channel, MixParameter::mute, 1.0),
                  "Unlock the song's locked sections before changing a whole-channel mix.")
            << channel;
    song.sections.clear();

    // At the largest revision the bump would overflow, so the change is refused for tracks and the
    // master.
    song.tracks[0].revision = std::numeric_limits<std::uint64_t>::max();
    song.masterRevision = std::numeric_limits<std::uint64_t>::max();
    const auto limit = "The channel has reached its revision limit. Its mix was not changed.";
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::gain, 0.2), limit);
    EXPECT_EQ(mixRefusal(song, "", MixParameter::gain, 0.2), limit);
}

TEST(MixerValues, TheProjectCheckRefusalPassesThrough)
{
    auto song = mixerChannels();
    // A double built with a message refuses with that text, which reaches the caller unchanged
    // after exactly one call.
    tests::ProjectSerializationDouble projectCheck(
        "The serialized project exceeds the 128 MiB project limit.");
    EXPECT_EQ(mixRefusal(song, "t1", MixParameter::gain, 0.2),
              "The serialized project exceeds the 128 MiB project limit.");
    EXPECT_EQ(projectCheck.calls(), 1u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
