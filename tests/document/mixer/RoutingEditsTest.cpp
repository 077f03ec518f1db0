/*
 * Exercises the routing edit functions on small mixer songs built by the test helpers, checking
 * each edit's result and the exact refusal message returned by refusalOf. An edit that succeeds
 * changes routing nodes, track outputs, sends or automation lanes. It bumps a track's revision
 * only when it touches that track; buses carry no lock or revision. An edit is refused when a
 * track it would change is locked, when a revision would overflow, or when the routing that
 * results fails whole-song validation, even in parts the edit did not touch. Several tests show
 * that an edit changing nothing passes a lock check it would otherwise fail.
 */
#include "document/mixer/RoutingEdits.h"
#include "document/support/MixerTestSongs.h"
#include "document/support/SongEditRefusal.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::makeLane;
using tests::makeSend;
using tests::refusalOf;
using tests::routingNode;

// The refusal for any edit that would change a locked track; node removal, output changes, send
// edits and send removal all expect this same text.
constexpr const char* unlockFirst = "Unlock or unfreeze the track before changing its routing.";

TEST(RoutingEdits, NewBusesAndReturnsPlayIntoTheMaster)
{
    auto song = tests::mixerSong({ "t1" });
    // With an empty name, type 1 gets the default name "Return" and type 0 gets "Bus", as the
    // checks below show; a given name such as "Drums" is kept as it is.
    const auto returnId = addRoutingNode(song, 1, "");
    const auto busId = addRoutingNode(song, 0, "");
    const auto namedId = addRoutingNode(song, 0, "Drums");
    for (const auto& id : { returnId, busId, namedId })
        EXPECT_TRUE(id.starts_with("bus-")) << id;
    ASSERT_EQ(song.routingNodes.size(), 3u);
    EXPECT_EQ(song.routingNodes[0].name, "Return");
    EXPECT_EQ(song.routingNodes[0].type, 1);
    EXPECT_EQ(song.routingNodes[1].name, "Bus");
    EXPECT_EQ(song.routingNodes[2].name, "Drums");
    const auto& bus = song.routingNodes[1];
    EXPECT_EQ(bus.id, busId);
    // An empty outputTarget means the node plays into the master; a new node also starts at unity
    // gain, centred and unmuted.
    EXPECT_TRUE(bus.outputTarget.empty());
    EXPECT_EQ(bus.gain, 1.0f);
    EXPECT_EQ(bus.pan, 0.0f);
    EXPECT_FALSE(bus.mute);

    // Any type other than 0 or 1 is refused, here 2.
    EXPECT_EQ(refusalOf(song, [](Song& s) { addRoutingNode(s, 2, "Odd"); }), "Unknown bus/return type.");
}

TEST(RoutingEdits, TheSixtyFifthBusIsRefused)
{
    auto song = tests::mixerSong({ "t1" });
    // Sixty-four nodes, alternating bus and return, reach the limit, so the count covers both
    // types together.
    for (int i = 0; i < 64; ++i)
        addRoutingNode(song, i % 2, "");
    EXPECT_EQ(refusalOf(song, [](Song& s) { addRoutingNode(s, 0, ""); }),
              "The project supports at most64 buses/returns.");
    // The refused add leaves the node list at 64.
    EXPECT_EQ(song.routingNodes.size(), 64u);
}

TEST(RoutingEdits, RemovingABusClearsEverythingThatPointedAtIt)
{
    auto song = tests::mixerSong({ "out", "send", "sampler", "untouched" });
    song.routingNodes = { routingNode("bus"), routingNode("other") };
    song.tracks[0].outputTarget = "bus";
    // Sends s1 and s3 target the bus being removed and s2 does not, so only s2 should survive,
    // whatever the third makeSend argument sets.
    song.tracks[1].sends = { makeSend("s1", "bus"), makeSend("s2", "other"), makeSend("s3", "bus", true) };
    SamplerState sampler;
    sampler.zone.output = "bus";
    SamplerPad pad;
    pad.zone.output = "bus";
    sampler.pads = { pad, pad };
    song.tracks[2].sampler = sampler;
    song.tracks[3].sends = { makeSend("s4", "other") };
    song.routingNodes[1].outputTarget = "bus";
    song.routingNodes[1].sends = { makeSend("s5", "bus") };
    song.automationLanes = { makeLane("bus-volume", "bus", AutomationTarget::volume),
                             makeLane("track-volume", "out", AutomationTarget::volume),
                             makeLane("bus-pan", "bus", AutomationTarget::pan) };
    // Revision 7 on every track makes the bump visible: tracks 0 to 2 reference the bus and go to
    // 8, while track 3 only sends to "other" and stays at 7.
    for (auto& track : song.tracks)
        track.revision = 7;

    // Removal also clears references held by the remaining node "other", the sampler zone and both
    // pads, and it drops every automation lane aimed at the bus.
    removeRoutingNode(song, "bus");
    ASSERT_EQ(song.routingNodes.size(), 1u);
    EXPECT_EQ(song.routingNodes[0].id, "other");
    EXPECT_TRUE(song.routingNodes[0].outputTarget.empty());
    EXPECT_TRUE(song.routingNodes[0].sends.empty());
    EXPECT_TRUE(song.tracks[0].outputTarget.empty());
    ASSERT_EQ(song.tracks[1].sends.size(), 1u);
    EXPECT_EQ(song.tracks[1].sends[0].id, "s2");
    EXPECT_TRUE(song.tracks[2].sampler->zone.output.empty());
    EXPECT_TRUE(song.tracks[2].sampler->pads[0].zone.output.empty());
    EXPECT_TRUE(song.tracks[2].sampler->pads[1].zone.output.empty());
    EXPECT_EQ(song.tracks[0].revision, 8u);
    EXPECT_EQ(song.tracks[1].revision, 8u);
    EXPECT_EQ(song.tracks[2].revision, 8u);
    EXPECT_EQ(song.tracks[3].revision, 7u);
    ASSERT_EQ(song.automationLanes.size(), 1u);
    EXPECT_EQ(song.automationLanes[0].id, "track-volume");

    // A second removal of the same id is refused rather than ignored.
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeRoutingNode(s, "bus"); }),
              "The bus/return no longer exists.");
}

TEST(RoutingEdits, RemovingABusThatALockedTrackUsesIsRefused)
{
    auto song = tests::mixerSong({ "free", "locked" });
    song.routingNodes = { routingNode("bus"), routingNode("spare") };
    song.tracks[0].outputTarget = "bus";
    song.tracks[1].sends = { makeSend("s1", "bus") };
    song.tracks[1].locked = true;
    // Track 0 could be edited, yet the whole removal is refused because the locked track holds a
    // send to the bus. Nothing is partly applied, and the retry further down relies on that.
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeRoutingNode(s, "bus"); }), unlockFirst);
    // No track references "spare", so the lock is irrelevant and the removal succeeds.
    removeRoutingNode(song, "spare");
    EXPECT_EQ(song.routingNodes.size(), 1u);

    song.tracks[1].locked = false;
    // At the maximum revision, the bump that removal needs would overflow, so the edit is refused
    // instead of wrapping.
    song.tracks[1].revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeRoutingNode(s, "bus"); }),
              "The track has reached its revision limit.");
}

TEST(RoutingEdits, OutputTargets)
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.routingNodes = { routingNode("bus1"), routingNode("bus2") };
    setOutputTarget(song, "t1", "bus1");
    EXPECT_EQ(song.tracks[0].outputTarget, "bus1");
    // One successful edit raises the track revision from 0 to 1.
    EXPECT_EQ(song.tracks[0].revision, 1u);
    // A bus can also be the source; its output moves from the master to bus2.
    setOutputTarget(song, "bus1", "bus2");
    EXPECT_EQ(song.routingNodes[0].outputTarget, "bus2");

    song.tracks[0].locked = true;
    const auto before = song;
    setOutputTarget(song, "t1", "bus1"); // already there: accepted although locked
    // Comparing the whole song shows the no-op changed nothing, not even the revision.
    EXPECT_EQ(song, before);
    EXPECT_EQ(refusalOf(song, [](Song& s) { setOutputTarget(s, "t1", "bus2"); }), unlockFirst);

    // A plain output may not end on a track; the send tests show that only a sidechain send may.
    EXPECT_EQ(refusalOf(song, [](Song& s) { setOutputTarget(s, "t2", "t1"); }),
              "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track "
              "detector.");
    // bus1 already feeds bus2, so pointing bus2 back at bus1 would close a loop.
    EXPECT_EQ(refusalOf(song, [](Song& s) { setOutputTarget(s, "bus2", "bus1"); }),
              "Routing would create an audio or sidechain feedback cycle.");
    EXPECT_EQ(refusalOf(song, [](Song& s) { setOutputTarget(s, "gone", "bus1"); }),
              "The source track/bus no longer exists.");
    // The source is checked before the destination, and each has its own message.
    EXPECT_EQ(refusalOf(song, [](Song& s) { setOutputTarget(s, "t2", "gone"); }),
              "A routing connection references a missing destination.");
}

TEST(RoutingEdits, AddSendChecksTheSourceAndTheRouting)
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.routingNodes = { routingNode("bus") };
    const auto id = addSend(song, "t1", "bus", 0.25f, true, false);
    EXPECT_TRUE(id.starts_with("send-")) << id;
    ASSERT_EQ(song.tracks[0].sends.size(), 1u);
    const Send expected { id, "bus", 0.25f, true, true, false };
    // The whole stored send is compared, so any field that addSend sets without an argument is
    // checked too.
    EXPECT_EQ(song.tracks[0].sends[0], expected);
    EXPECT_EQ(song.tracks[0].revision, 1u);

    // With the last argument false this is an audio send, and an audio send into track t1 is
    // refused; the same call with true just below is accepted.
    EXPECT_EQ(refusalOf(song, [](Song& s) { addSend(s, "t2", "t1", 1.0f, false, false); }),
              "Audio outputs must route to a bus, return or master; use a sidechain send to feed a track "
              "detector.");
    addSend(song, "t2", "t1", 1.0f, false, true);
    EXPECT_EQ(song.tracks[1].sends.size(), 1u);

    // A source cannot target itself, whether it is a bus or a track.
    EXPECT_EQ(refusalOf(song, [](Song& s) { addSend(s, "bus", "bus", 1.0f, false, false); }),
              "A routing connection cannot feed its own source.");
    // A level of 2.5 is above the allowed range, which ends at 2.
    EXPECT_EQ(refusalOf(song, [](Song& s) { addSend(s, "t1", "bus", 2.5f, false, false); }),
              "Send gain must be between0 and2.");
    EXPECT_EQ(refusalOf(song, [](Song& s) { addSend(s, "t1", "gone", 1.0f, false, false); }),
              "A send references a missing destination.");
    EXPECT_EQ(refusalOf(song, [](Song& s) { addSend(s, "gone", "bus", 1.0f, false, false); }),
              "Select an existing source track or bus.");
    song.tracks[0].locked = true;
    EXPECT_EQ(refusalOf(song, [](Song& s) { addSend(s, "t1", "bus", 1.0f, false, false); }), unlockFirst);

    // A bus carries no lock and no revision.
    addSend(song, "bus", "", 1.0f, false, false);
    // An empty target aims the send at the master, and the bus accepts the send while track t1 is
    // still locked.
    EXPECT_EQ(song.routingNodes[0].sends.size(), 1u);
}

TEST(RoutingEdits, UpdateSendNeedsTheSendItWasPreparedAgainst)
{
    auto song = tests::mixerSong({ "t1" });
    song.routingNodes = { routingNode("bus"), routingNode("verb", 1) };
    const auto id = addSend(song, "t1", "bus", 0.5f, false, false);
    const auto expected = song.tracks[0].sends[0];

    auto renamed = expected;
    renamed.id = "other";
    // The identity check runs before the source is looked up, so a renamed id is refused on
    // identity even though "nowhere" is not a source.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { updateSend(s, "nowhere", expected, renamed); }),
              "An edited send must retain its stable identity.");
    auto anonymous = expected;
    anonymous.id.clear();
    // An empty id is refused in the same way, even when both sides match.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { updateSend(s, "t1", anonymous, anonymous); }),
              "An edited send must retain its stable identity.");

    song.tracks[0].locked = true;
    const auto lockedBefore = song;
    updateSend(song, "t1", expected, expected); // nothing to change: no lock check
    EXPECT_EQ(song, lockedBefore);
    song.tracks[0].locked = false;

    auto edited = expected;
    edited.targetId = "verb";
    edited.level = 1.5f;
    edited.enabled = false;
    // Target, level and enabled can all change in one call; the revision goes from 1 after addSend
    // to 2.
    updateSend(song, "t1", expected, edited);
    EXPECT_EQ(song.tracks[0].sends[0], edited);
    EXPECT_EQ(song.tracks[0].revision, 2u);

    // expected is now stale, so replaying the same edit is refused and the caller must read the
    // send again.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { updateSend(s, "t1", expected, edited); }),
              "This send changed. Open its controls again.");
    auto missing = edited;
    missing.id = "send-missing";
    // A send id that is not found on the source gives the same stale-send message.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { updateSend(s, "t1", missing, missing); }),
              "This send changed. Open its controls again.");
    auto tooLoud = edited;
    tooLoud.level = 3.0f;
    // The level is checked on the new value even when the prepared send is current.
    EXPECT_EQ(refusalOf(song, [&](Song& s) { updateSend(s, "t1", edited, tooLoud); }),
              "Send gain must be between0 and2.");
    // The id returned by addSend stays the send's id through the edit.
    EXPECT_EQ(id, edited.id);
}

TEST(RoutingEdits, RemoveSend)
{
    auto song = tests::mixerSong({ "t1" });
    song.routingNodes = { routingNode("bus"), routingNode("verb", 1) };
    song.tracks[0].sends = { makeSend("s1", "bus"), makeSend("s2", "verb") };
    song.routingNodes[0].sends = { makeSend("s3", "verb") };

    // Removing a track send bumps that track's revision from 0 to 1.
    removeSend(song, "t1", "s1");
    ASSERT_EQ(song.tracks[0].sends.size(), 1u);
    EXPECT_EQ(song.tracks[0].sends[0].id, "s2");
    EXPECT_EQ(song.tracks[0].revision, 1u);
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeSend(s, "t1", "s1"); }),
              "The selected send no longer exists.");

    song.tracks[0].locked = true;
    EXPECT_EQ(refusalOf(song, [](Song& s) { removeSend(s, "t1", "s2"); }), unlockFirst);
    // A bus send can be removed while the track is locked, because the lock belongs only to the
    // track.
    removeSend(song, "bus", "s3");
    EXPECT_TRUE(song.routingNodes[0].sends.empty());
}

TEST(RoutingEdits, SendsOfAndTheRoutingRevision)
{
    auto song = tests::mixerSong({ "dup" });
    song.routingNodes = { routingNode("bus") };
    song.routingNodes[0].sends = { makeSend("node-send", "") };
    song.tracks[0].sends = { makeSend("track-send", "bus") };
    // sendsOf returns a reference to the source's own send list, for a track or a bus, so the
    // addresses match.
    EXPECT_EQ(&song.sendsOf("dup"), &song.tracks[0].sends);
    EXPECT_EQ(&song.sendsOf("bus"), &song.routingNodes[0].sends);
    // An unknown id throws std::invalid_argument rather than returning an empty list.
    EXPECT_THROW(static_cast<void>(song.sendsOf("gone")), std::invalid_argument);

    song.bumpRoutingRevision("bus"); // nothing to count on a bus
    song.bumpRoutingRevision("dup");
    // Only the track bump counts, which leaves revision 1.
    EXPECT_EQ(song.tracks[0].revision, 1u);
    song.tracks[0].revision = std::numeric_limits<std::uint64_t>::max();
    // From the maximum value, another bump is refused instead of wrapping to 0.
    EXPECT_EQ(refusalOf(song, [](Song& s) { s.bumpRoutingRevision("dup"); }),
              "The track has reached its revision limit.");
}

TEST(RoutingEdits, ValidationCoversRoutingTheEditDidNotTouch)
{
    auto song = tests::mixerSong({ "t1", "t2" });
    song.routingNodes = { routingNode("bus") };
    song.tracks[1].outputTarget = "gone"; // already broken
    // Validation covers the whole song, so t2's dangling output causes an edit to t1 to be
    // refused.
    EXPECT_EQ(refusalOf(song, [](Song& s) { setOutputTarget(s, "t1", "bus"); }),
              "A routing connection references a missing destination.");
    // validateMixerRouting reports the same problem by throwing std::invalid_argument.
    EXPECT_THROW(validateMixerRouting(song), std::invalid_argument);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
