/*
 * Checks the refusals made before a bounce mutes its source tracks. checkBounceMuteRouting refuses
 * when muting would change a sidechain detector or an active bus effect shared with an unmuted
 * track. checkBounceMuteOriginals refuses mute targets that are not unlocked tracks of the song,
 * and leaves the song it is given unchanged. Each case builds a small song and a one-stem plan
 * whose mute list is set directly.
 */
#include "delivery/audio/BounceMuteRouting.h"

#include "delivery/audio/AudioDeliveryFixtures.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::compressor;
using tests::mixSong;
using tests::mixTrack;
using tests::refusal;
using tests::routingNode;
using tests::sidechainSend;

const std::string sidechainText =
    "Muting this bounce source would change a sidechain detector, including one fed through a bus or return. "
    "Keep the original tracks playing and add the bounce muted, or export an audio file.";
const std::string sharedText =
    "This bounce shares bus or return processing with another track. Muting the original would change the "
    "mix. Keep the original tracks playing and add the bounce muted, or export an audio file.";

// Plans a single stem from the given tracks with an independent mute list; stemTracks must not be
// empty.
MidiBouncePlan muting(const Song& song, std::vector<std::string> stemTracks, std::vector<std::string> mute)
{
    MidiBouncePlan plan = tests::shortPlan(song, { stemTracks.front() });
    plan.stems.front().trackIds = std::move(stemTracks);
    plan.sourceTracksToMute = std::move(mute);
    return plan;
}

TEST(BounceMuteRouting, RefusesToSilenceASidechainDetectorEvenThroughABus)
{
    // kick -> bus "drums"; "drums" keys the compressor on "pads"; "pad" -> "pads".
    auto drums = routingNode("drums");
    drums.sends = { sidechainSend("sc", "pads") };
    auto pads = routingNode("pads");
    pads.effects = { compressor("comp") };
    const Song song = mixSong({ mixTrack("kick", "drums"), mixTrack("pad", "pads") }, { drums, pads });

    // refusal returns the refusal's text, or "accepted" when the check passes.
    EXPECT_EQ(refusal([&] { checkBounceMuteRouting(song, muting(song, { "kick" }, { "kick" })); }),
              sidechainText)
        << "the kick feeds no detector itself, but its bus does";
    // pad feeds the compressor's input, not its key, so muting it changes no detector.
    EXPECT_EQ(refusal([&] { checkBounceMuteRouting(song, muting(song, { "pad" }, { "pad" })); }), "accepted");
    EXPECT_EQ(refusal([&] { checkBounceMuteRouting(song, muting(song, { "kick" }, {})); }), "accepted")
        << "nothing to mute, nothing to check";
}

TEST(BounceMuteRouting, RefusesToMuteOneOfTwoTracksSharingAnActiveBusEffect)
{
    const auto songWith = [](bool bypassed)
    {
        auto bus = routingNode("gtrs");
        bus.effects = { compressor("comp", bypassed) };
        return mixSong({ mixTrack("gtr1", "gtrs"), mixTrack("gtr2", "gtrs") }, { bus });
    };
    const Song active = songWith(false);
    // gtr2 would still pass through the compressor while gtr1 is silenced.
    EXPECT_EQ(refusal([&] { checkBounceMuteRouting(active, muting(active, { "gtr1" }, { "gtr1" })); }),
              sharedText);
    EXPECT_EQ(refusal(
                  [&] {
                      checkBounceMuteRouting(active, muting(active, { "gtr1", "gtr2" }, { "gtr1", "gtr2" }));
                  }),
              "accepted")
        << "a stem holding every source of the bus hears the effect exactly as the mix did";

    Song otherMuted = active;
    otherMuted.tracks[1].mute = true;
    EXPECT_EQ(
        refusal([&] { checkBounceMuteRouting(otherMuted, muting(otherMuted, { "gtr1" }, { "gtr1" })); }),
        "accepted")
        << "a muted neighbour is not heard through the effect anyway";

    const Song bypassed = songWith(true);
    EXPECT_EQ(refusal([&] { checkBounceMuteRouting(bypassed, muting(bypassed, { "gtr1" }, { "gtr1" })); }),
              "accepted");
}

TEST(BounceMuteRouting, TheTrialMuteRefusesBusesLockedTracksAndMissingChannels)
{
    const tests::SongRulesScope rules;
    const Song plain = mixSong({ mixTrack("pad"), mixTrack("lead") }, { routingNode("verb") });
    Song locked = plain;
    locked.tracks[1].locked = true;

    EXPECT_EQ(refusal(
                  [&] {
                      // Muting a track outside the stem is allowed.
                      checkBounceMuteOriginals(plain, muting(plain, { "pad" }, { "pad", "lead" }));
                  }),
              "accepted");
    // verb is a routing node, not a track.
    EXPECT_EQ(refusal([&] { checkBounceMuteOriginals(plain, muting(plain, { "pad" }, { "verb" })); }),
              "Choose an original source track to mute.");
    // A locked track cannot be muted; only the refusal is pinned, not its text.
    EXPECT_NE(refusal([&] { checkBounceMuteOriginals(locked, muting(locked, { "pad" }, { "lead" })); }),
              "accepted");
    // No track has this id.
    EXPECT_NE(refusal([&] { checkBounceMuteOriginals(plain, muting(plain, { "pad" }, { "gone" })); }),
              "accepted");

    const Song before = plain;
    checkBounceMuteOriginals(plain, muting(plain, { "pad" }, { "pad" }));
    EXPECT_EQ(plain, before) << "the trial mute works on a copy";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
