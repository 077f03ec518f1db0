/*
 * Tests the warp marker edits addAudioWarpMarker and setAudioWarpMarkers on a pair of linked
 * stems. linkedStems builds both clips with followingClip and markRendered, so each begins with
 * tempo anchors that an edit is expected to clear. An edit on either stem is copied to the other,
 * shifted by the difference of their window start frames, and each refused edit must leave the
 * whole song equal to its copy.
 */
#include "audio/tempo/WarpMarkerEdits.h"

#include "audio/TempoFollowTestClips.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Two linked stems on two audio tracks: the lead's window starts at frame 0 of its original,
// the member's 1,000 frames later in its own; both windows are 96,000 frames and 3,840 ticks.
Song linkedStems(std::uint32_t memberRate = 48'000)
{
    auto song = songWithAudioTrack();
    // The second track copies the first and gets its own id, so the stems sit on distinct tracks.
    song.tracks.push_back(song.tracks[0]);
    song.tracks[1].id = "audio-2";

    auto lead = followingClip("lead", floatAsset("lead-original", 96'000), 0, 3'840);
    lead.timingGroupId = "drums";
    auto member = followingClip("member", floatAsset("member-original", 97'000, 1, memberRate), 0, 3'840);
    member.timingGroupId = "drums";
    // The member's window is frames 1,000 to 96,999, as long as the lead's 0 to 95,999.
    member.tempoFollow->sourceStartFrame = 1'000;
    member.tempoFollow->sourceFrameCount = 96'000;
    // Stamping both as rendered gives each block anchors and a render context for the edits to
    // discard.
    markRendered(song, lead);
    markRendered(song, member);
    song.tracks[0].audioClips.push_back(lead);
    song.tracks[1].audioClips.push_back(member);
    return song;
}

const AudioClipTempoFollow& blockOf(const Song& song, std::size_t track)
{
    return *song.tracks[track].audioClips.front().tempoFollow;
}

TEST(WarpMarkerEdits, AddingToAnEmptyListAddsTheEndpointsToo)
{
    auto song = linkedStems();
    // Marker at source frame 30,000 and tick 1,000; the id is generated by the edit.
    const auto id = addAudioWarpMarker(song, 0, "lead", 30'000, 1'000, false);
    EXPECT_TRUE(std::regex_match(id, std::regex("warp-[0-9a-f]{32}")));

    const auto& lead = blockOf(song, 0);
    // Fields are id, source frame, tick and a flag that is true on the two endpoints added at the
    // window edges (frame 96,000, tick 3,840).
    const std::vector<AudioWarpMarker> expected { { "warp-start", 0, 0, true },
                                                  { id, 30'000, 1'000, false },
                                                  { "warp-end", 96'000, 3'840, true } };
    EXPECT_EQ(lead.warpMarkers, expected);
    // Anchors and rendered markers are emptied on the lead by the edit.
    EXPECT_TRUE(lead.tempoAnchors.empty());
    EXPECT_TRUE(lead.renderedWarpMarkers.empty());

    // The linked member follows, moved by the difference of the window starts.
    const auto& member = blockOf(song, 1);
    ASSERT_EQ(member.warpMarkers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(member.warpMarkers[i].id, expected[i].id);
        // 1,000 is the member's window start minus the lead's.
        EXPECT_EQ(member.warpMarkers[i].sourceFrame, expected[i].sourceFrame + 1'000);
        EXPECT_EQ(member.warpMarkers[i].tick, expected[i].tick);
    }
    EXPECT_TRUE(member.tempoAnchors.empty());
    EXPECT_TRUE(member.renderedWarpMarkers.empty());

    // Replacing with an empty list restores the linear map on both.
    setAudioWarpMarkers(song, 1, "member", {});
    EXPECT_TRUE(blockOf(song, 0).warpMarkers.empty());
    EXPECT_TRUE(blockOf(song, 1).warpMarkers.empty());
}

TEST(WarpMarkerEdits, RefusalsLeaveTheSongAlone)
{
    const auto ordering = "Warp markers must be ordered in both musical time and source frames.";
    struct Case
    {
        const char* name;
        Song song;
        void (*edit)(Song&);
        const char* message;
    };
    auto plain = songWithAudioTrack();
    plain.tracks[0].audioClips.push_back(clipOf("lead", floatAsset("s", 96'000)));
    auto lockedMember = linkedStems();
    lockedMember.tracks[1].locked = true;
    auto shorterMember = linkedStems();
    // A 95,000-frame member window no longer matches the lead's 96,000.
    shorterMember.tracks[1].audioClips[0].tempoFollow->sourceFrameCount = 95'000;
    const auto addMarker = [](Song& s) { (void)addAudioWarpMarker(s, 0, "lead", 30'000, 1'000, false); };
    // The endpoint cases fail ordering because tick 3,840 equals warp-end's tick and frame 0
    // equals warp-start's frame, so a new marker must fall strictly between the endpoints in both;
    // the last three refuse because of the member although the edit names the lead.
    const Case cases[] = {
        { "unsorted list", linkedStems(),
          [](Song& s)
          {
              setAudioWarpMarkers(s, 0, "lead",
                                  { { "warp-start", 0, 0, true },
                                    { "b", 40'000, 2'000, false },
                                    { "a", 20'000, 1'000, false },
                                    { "warp-end", 96'000, 3'840, true } });
          },
          ordering },
        { "on an endpoint's tick", linkedStems(),
          [](Song& s) { (void)addAudioWarpMarker(s, 0, "lead", 30'000, 3'840, false); }, ordering },
        { "on an endpoint's frame", linkedStems(),
          [](Song& s) { (void)addAudioWarpMarker(s, 0, "lead", 0, 100, false); }, ordering },
        { "plain clip", plain, addMarker, "Enable Follow tempo before editing beat markers." },
        { "member at another rate", linkedStems(44'100), addMarker,
          "Linked stems have incompatible source timing. Unlink them before editing." },
        { "member with a shorter window", shorterMember, addMarker,
          "Linked stems have incompatible source timing. Unlink them before editing." },
        { "member on a locked track", lockedMember, addMarker,
          "Unlock the audio track and clip before editing." },
    };
    for (const auto& c : cases)
    {
        // Each case edits a fresh copy so one case cannot affect the next.
        auto song = c.song;
        EXPECT_EQ(refusal([&] { c.edit(song); }), c.message) << c.name;
        EXPECT_EQ(song, c.song) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
