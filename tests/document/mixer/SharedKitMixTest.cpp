/*
 * Checks withSharedKitMix, which returns a copy of a song in which each shared drum kit is rebuilt
 * in the form the engine plays. The owner track's strip (gain, pan, mute, solo, output, effects
 * and sends) moves onto a new kit-mix routing node that is recorded in kitMixChannels. The owner
 * is reset to a neutral strip and plays the notes and controller events of every part. Parts are
 * emptied and routed to the new node, and the owner's pads or kitPadRoutes lead to the parts.
 * Audio and strip automation aimed at the owner is retargeted to the node, while a song without
 * kits, or one already converted, comes back equal.
 */
#include "document/mixer/SharedKitMix.h"

#include "document/model/Song.h"
#include "document/patterns/NoteSeed.h"
#include "document/patterns/PatternExpansion.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::controllerEvent;
using test::makeClip;
using test::refusalOf;

// Tick length of one bar, used below to place a clip far into the song.
constexpr std::int64_t bar = 3840;

// The split kit of the test songs with the owner renamed "kit-1" and the kick part "z-kick", so
// that id order (snare, z-kick) differs from track order (z-kick, snare). The kit's source pattern
// sets CC1 at tick 10; the snare part holds a CC7 at 500. Rendered.
Song kitSong()
{
    auto song = test::splitKitSong();
    song.tracks[0].id = "kit-1";
    song.tracks[0].name = "Drums";
    song.tracks[1].id = "z-kick";
    for (auto& track : song.tracks)
    {
        // Only parts carry an owner id, so the owner itself is skipped.
        if (track.sharedKitOwnerID.empty())
            continue;
        track.sharedKitOwnerID = "kit-1";
        track.outputTarget = "kit-1";
        for (auto& clip : track.midiClips)
            clip.originTrackId = "kit-1";
    }
    song.findPattern("drums")->controllers = { controllerEvent(10, 1, 64, "mod") };
    song.findPattern("snare-drums")->controllers = { controllerEvent(500, 7, 90, "vol") };
    // A stored non-zero seed, which the conversion must keep.
    song.findPattern("snare-drums")->notes[0].variationSeed = 77;
    expandPatternPlacements(song);
    return song;
}

TEST(SharedKitMix, ASongWithoutKitsComesBackUnchanged)
{
    auto song = test::patternSong();
    song.tracks[0].notes = { test::patternNote(0, 100, 60) };
    const auto result = withSharedKitMix(song);
    // Equality with the input shows nothing changed and no channel map entry was added.
    EXPECT_EQ(result, song);
    EXPECT_TRUE(result.kitMixChannels.empty());
}

TEST(SharedKitMix, TheKitMixChannelCarriesTheOwnersStrip)
{
    auto song = kitSong();
    auto& kit = song.tracks[0];
    kit.gain = 0.5f;
    kit.pan = -0.25f;
    kit.mute = true;
    kit.solo = true;
    kit.outputTarget = "bus";
    PluginState reverb;
    reverb.id = "fx-1";
    reverb.format = "Quillvane";
    kit.effects = { reverb };
    kit.sends = { Send { "s", "bus", 0.3f } };
    RoutingNode bus;
    bus.id = "bus";
    bus.name = "Bus";
    song.routingNodes.push_back(bus);
    // A track and a node already hold the first two candidate ids, which forces the third.
    auto clash = test::midiTrack("__kit_mix_kit-1");
    song.tracks.push_back(clash);
    RoutingNode clashNode;
    clashNode.id = "__kit_mix_kit-1_";
    song.routingNodes.push_back(clashNode);

    const auto result = withSharedKitMix(song);
    const std::string channelId = "__kit_mix_kit-1__";
    ASSERT_EQ(result.kitMixChannels.size(), 1u);
    EXPECT_EQ(result.kitMixChannels.at("kit-1"), channelId) << "one more underscore while the id is taken";
    const auto* channel = result.findRoutingNode(channelId);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->name, "Drums \u00b7 kit mix");
    EXPECT_EQ(channel->type, 0);
    EXPECT_TRUE(channel->kitMix);
    EXPECT_TRUE(channel->kitMixSolo);
    EXPECT_EQ(channel->outputTarget, "bus");
    EXPECT_FLOAT_EQ(channel->gain, 0.5f);
    EXPECT_FLOAT_EQ(channel->pan, -0.25f);
    EXPECT_TRUE(channel->mute);
    // Effects and sends move across unchanged, leaving the owner with none.
    EXPECT_EQ(channel->effects, kit.effects);
    EXPECT_EQ(channel->sends, kit.sends);

    const auto& owner = result.tracks[0];
    EXPECT_TRUE(owner.effects.empty() && owner.sends.empty());
    EXPECT_FLOAT_EQ(owner.gain, 1.0f);
    EXPECT_FLOAT_EQ(owner.pan, 0.0f);
    EXPECT_FALSE(owner.mute || owner.solo);
    // The owner is reset to unity gain, centre pan, unmuted and unsoloed, and it now feeds the
    // channel.
    EXPECT_EQ(owner.outputTarget, channelId);

    const auto plain = withSharedKitMix(kitSong());
    // With no clash, the channel id is the prefix followed by the owner id.
    EXPECT_EQ(plain.kitMixChannels.at("kit-1"), "__kit_mix_kit-1");
    EXPECT_EQ(withSharedKitMix(plain), plain) << "the engine form is returned as it is";
}

TEST(SharedKitMix, TheOwnerPlaysEveryPartsNotesAndEachPadFeedsItsPartsStrip)
{
    const auto song = kitSong();
    const auto result = withSharedKitMix(song);
    const auto& owner = result.tracks[0];
    ASSERT_EQ(owner.notes.size(), 2u);
    EXPECT_EQ(owner.notes[0].pitch, 36);
    EXPECT_EQ(owner.notes[1].pitch, 38);
    const auto& kick = song.tracks[1];
    // The kick's note has no stored seed, so it gets the value noteSeed computes from the part and
    // the note.
    EXPECT_EQ(owner.notes[0].variationSeed, noteSeed(song, kick, kick.notes[0])) << "a zero seed is fixed";
    EXPECT_EQ(owner.notes[1].variationSeed, 77u) << "a stored seed stays";

    std::vector<std::pair<std::int64_t, std::int32_t>> controllers;
    for (const auto& event : owner.controllers)
        controllers.emplace_back(event.tick, event.controller);
    EXPECT_EQ(controllers, (std::vector<std::pair<std::int64_t, std::int32_t>> { { 10, 1 }, { 500, 7 } }))
        << "the kit's own events from its source backup, then the parts', sorted by tick";

    EXPECT_EQ(owner.kitPadRoutes, (std::vector<KitPadRoute> { { 38, "snare" }, { 36, "z-kick" } }))
        << "parts in ascending id order";
    // Indices 1 and 2 are the two parts.
    for (std::size_t index = 1; index < 3; ++index)
    {
        const auto& part = result.tracks[index];
        EXPECT_TRUE(part.notes.empty() && part.controllers.empty() && part.phrases.empty() &&
                    part.midiClips.empty());
        // Each part becomes trackKind 1, is flagged kitMixRouted and plays through the channel.
        EXPECT_EQ(part.trackKind, 1);
        EXPECT_TRUE(part.kitMixRouted);
        EXPECT_EQ(part.outputTarget, "__kit_mix_kit-1");
    }
}

TEST(SharedKitMix, DrumRackPadsFeedTheirPartsAndRoutedPartsKeepTheirTarget)
{
    auto song = kitSong();
    auto& kit = song.tracks[0];
    // With the instrument removed, a drum rack supplies the pads, and they are pointed at the
    // parts by note.
    kit.instrument.reset();
    SamplerState rack;
    rack.type = 1;
    for (const auto note : { 36, 38, 40 })
    {
        SamplerPad pad;
        pad.note = note;
        rack.pads.push_back(pad);
    }
    kit.sampler = rack;
    RoutingNode bus;
    bus.id = "bus";
    song.routingNodes.push_back(bus);
    song.tracks[2].outputTarget = "bus";

    const auto result = withSharedKitMix(song);
    const auto& pads = result.tracks[0].sampler->pads;
    // Pad 36 goes to the kick part and pad 38 to the snare; 40 matches no part and keeps an empty
    // output.
    EXPECT_EQ(pads[0].zone.output, "z-kick");
    EXPECT_EQ(pads[1].zone.output, "snare");
    EXPECT_EQ(pads[2].zone.output, "");
    // tracks[2] is the snare part; a part given its own target keeps it rather than moving to the
    // channel.
    EXPECT_EQ(result.tracks[2].outputTarget, "bus");
}

TEST(SharedKitMix, AudioAndStripAutomationAimedAtTheOwnerReachTheKitMix)
{
    auto song = kitSong();
    auto keys = test::midiTrack("keys");
    // A send from another track aimed at the owner, which must follow the strip to the channel.
    keys.sends = { Send { "sc", "kit-1", 1.0f, false, true, true } };
    song.tracks.push_back(keys);
    RoutingNode bus;
    bus.id = "bus";
    bus.outputTarget = "kit-1";
    song.routingNodes.push_back(bus);
    const auto laneOf = [](std::string id, AutomationTarget target, std::string slot = {})
    {
        AutomationLane lane;
        lane.id = std::move(id);
        lane.targetId = "kit-1";
        lane.target = target;
        lane.pluginSlotId = std::move(slot);
        return lane;
    };
    song.automationLanes = { laneOf("volume", AutomationTarget::volume),
                             laneOf("instrument", AutomationTarget::pluginParameter, "builtin-drums"),
                             laneOf("effect", AutomationTarget::pluginParameter, "fx-1"),
                             laneOf("cc", AutomationTarget::midiController),
                             laneOf("bend", AutomationTarget::pitchBend) };

    const auto result = withSharedKitMix(song);
    const std::string channel = "__kit_mix_kit-1";
    EXPECT_EQ(result.tracks.back().sends[0].targetId, channel);
    EXPECT_EQ(result.findRoutingNode("bus")->outputTarget, channel);
    std::vector<std::string> targets;
    for (const auto& lane : result.automationLanes)
        targets.push_back(lane.targetId);
    // The volume lane and the effect-slot lane move to the channel, because the strip and the
    // effects moved; the instrument-slot, controller and pitch-bend lanes stay on the owner, which
    // still plays.
    EXPECT_EQ(targets, (std::vector<std::string> { channel, "kit-1", channel, "kit-1", "kit-1" }));
}

TEST(SharedKitMix, KitEventsPastTheSongEndAreLeftOutAndBrokenKitsRefused)
{
    auto song = kitSong();
    // A source clip that starts 20 bars in, past the arrangement end.
    song.tracks[0].sharedKitSources.push_back(makeClip("late", "drums", 20 * bar, bar));
    const auto result = withSharedKitMix(song);
    for (const auto& event : result.tracks[0].controllers)
        EXPECT_LE(event.tick, arrangementEndTick(song));
    // Only the two events from sources within range remain.
    EXPECT_EQ(result.tracks[0].controllers.size(), 2u);

    auto broken = kitSong();
    // A part that names an owner which does not exist is refused.
    broken.tracks[1].sharedKitOwnerID = "missing";
    EXPECT_EQ(refusalOf([&] { (void)withSharedKitMix(broken); }),
              "A drum part references a missing shared kit.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
