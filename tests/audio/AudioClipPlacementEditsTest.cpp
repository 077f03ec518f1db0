/*
 * Tests the placement edits for audio clips: copying, moving, deleting and repeating, and the
 * refusals that guard them. New clips get ids matching clipId and are appended after the existing
 * clips. Anchored clips, those with audioTiming set, take the time in seconds of the tick they
 * land on. A following clip repeats by its length in ticks, while a plain clip repeats by its
 * length in seconds and each copy is rounded to a tick. A refused edit must leave the song exactly
 * as it was.
 */
#include "audio/clips/AudioClipPlacementEdits.h"

#include "audio/TempoFollowTestClips.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Generated ids are "clip-" followed by 32 lowercase hex digits.
const std::regex clipId("clip-[0-9a-f]{32}");

// 120 BPM (1,920 ticks a second), 48 kHz; one audio track holding `clip`.
Song songWith(AudioClip clip, std::int32_t bars = 8)
{
    auto song = songWithAudioTrack(bars);
    song.tracks[0].audioClips.push_back(std::move(clip));
    return song;
}

TEST(CopyAudioClip, CopiesEverythingButIdAndLinkToTheNewPlace)
{
    auto clip = followingClip("a", floatAsset("original", 96'000), 0, 3'840);
    clip.timingGroupId = "stems";
    clip.gain = 0.5f;
    AudioSourceClip older;
    older.id = "older";
    older.asset = floatAsset("older-source", 10);
    older.frameCount = 10;
    clip.sourceHistory.push_back({ "Normalize", { older } });
    auto song = songWith(clip);

    // 7,680 ticks is 4 s into the song.
    const auto id = copyAudioClip(song, 0, "a", 7'680);
    EXPECT_TRUE(std::regex_match(id, clipId));
    ASSERT_EQ(song.tracks[0].audioClips.size(), 2u);
    auto copy = song.tracks[0].audioClips[1];
    EXPECT_EQ(copy.id, id);
    EXPECT_EQ(copy.start, 7'680);
    // The copy leaves the timing group, so it is not linked with the original.
    EXPECT_TRUE(copy.timingGroupId.empty());
    copy.id = clip.id;
    copy.start = clip.start;
    copy.timingGroupId = clip.timingGroupId;
    // After restoring id, start and timing group, the copy must equal the original, including
    // gain, tempo-follow data and processing history.
    EXPECT_EQ(copy, clip);

    // An anchored clip takes the time of its new tick.
    auto anchored = clipOf("b", floatAsset("s", 48'000));
    anchored.audioTiming = 0.0;
    auto anchoredSong = songWith(anchored);
    const auto anchoredId = copyAudioClip(anchoredSong, 0, "b", 3'840);
    // Tick 3,840 at 1,920 ticks a second is 2.0 s.
    EXPECT_DOUBLE_EQ(*anchoredSong.tracks[0].audioClips[1].audioTiming, 2.0);
    EXPECT_EQ(anchoredSong.tracks[0].audioClips[1].id, anchoredId);
}

TEST(MoveAudioClip, MovesAndSkipsTheCommitForItsOwnTick)
{
    auto anchored = clipOf("a", floatAsset("s", 48'000), 1'920);
    anchored.audioTiming = 1.0;
    auto song = songWith(anchored);
    // Records the clip storage so the test can show that a move to the clip's own tick does not
    // replace the clip list.
    const auto* storage = song.tracks[0].audioClips.data();
    moveAudioClip(song, 0, "a", 1'920);
    EXPECT_EQ(song.tracks[0].audioClips.data(), storage);

    moveAudioClip(song, 0, "a", 5'760);
    EXPECT_EQ(song.tracks[0].audioClips[0].start, 5'760);
    // Tick 5,760 is 3.0 s.
    EXPECT_DOUBLE_EQ(*song.tracks[0].audioClips[0].audioTiming, 3.0);
}

TEST(DeleteAudioClip, RemovesOnlyThatClip)
{
    auto song = songWith(clipOf("a", floatAsset("s", 48'000)));
    song.tracks[0].audioClips.push_back(clipOf("b", floatAsset("s", 48'000), 3'840));
    deleteAudioClip(song, 0, "a");
    ASSERT_EQ(song.tracks[0].audioClips.size(), 1u);
    EXPECT_EQ(song.tracks[0].audioClips[0].id, "b");
}

TEST(RepeatAudioClip, CopiesFollowEachOther)
{
    // A following clip repeats in ticks: three bars after the first in a four-bar song.
    auto following = songWith(followingClip("a", floatAsset("original", 96'000), 0, 3'840), 4);
    // A 3,840-tick clip in a 15,360-tick song: copies land at 3,840, 7,680 and 11,520, back to
    // back.
    const auto ids = repeatAudioClip(following, 0, "a", 3);
    ASSERT_EQ(ids.size(), 3u);
    for (std::size_t h = 0; h < ids.size(); ++h)
    {
        const auto& copy = following.tracks[0].audioClips[h + 1];
        EXPECT_TRUE(std::regex_match(ids[h], clipId));
        EXPECT_EQ(copy.id, ids[h]);
        EXPECT_EQ(copy.start, static_cast<std::int64_t>(h + 1) * 3'840);
    }

    // A plain clip repeats in seconds and snaps each copy to the nearest tick: 1,000 frames at
    // 48 kHz are 40 ticks at 120 BPM.
    auto plain = songWith(clipOf("p", floatAsset("s", 1'001), 0));
    // 1,001 frames are 40.04 ticks. Copies at 2,002 and 3,003 frames would round to 80 and 120,
    // but only the first two are checked. Both step from the unrounded length rather than from the
    // rounded start of the previous copy.
    const auto plainIds = repeatAudioClip(plain, 0, "p", 2);
    ASSERT_EQ(plainIds.size(), 2u);
    EXPECT_EQ(plain.tracks[0].audioClips[1].start, 40);
    EXPECT_EQ(plain.tracks[0].audioClips[2].start, 80);
}

TEST(AudioClipPlacementEdits, RefusalsLeaveTheSongUnchanged)
{
    struct Case
    {
        const char* name;
        Song song;
        void (*edit)(Song&);
        const char* message;
    };
    // Count and range messages shared by several cases below.
    const auto repeatCount = "Repeat between1 and256 additional copies.";
    const auto exceed = "Repeated clips exceed the arrangement. Extend the song first.";
    auto lockedTrack = songWith(clipOf("a", floatAsset("s", 48'000)));
    lockedTrack.tracks[0].locked = true;
    auto lockedSection = songWith(clipOf("a", floatAsset("s", 48'000)));
    lockedSection.sections.push_back(sectionOfBars(2, 1));
    // Two seconds (3,840 ticks) of audio: the second copy would start on the end of the song.
    auto twoBeforeTheEnd = songWith(clipOf("a", floatAsset("s", 96'000), 30'720 - 2 * 3'840), 8);
    // The clip starts at 24,960 and ends at 28,800. Its one copy would start inside the song but
    // end at 32,640, so it is refused by the per-clip range rule.
    auto overTheEnd = songWith(clipOf("a", floatAsset("s", 96'000), 30'720 - 3'840 - 1'920), 8);
    const Case cases[] = {
        { "fourth following copy", songWith(followingClip("a", floatAsset("o", 96'000), 0, 3'840), 4),
          [](Song& s) { (void)repeatAudioClip(s, 0, "a", 4); }, exceed },
        { "no copies", songWith(clipOf("a", floatAsset("s", 48'000))),
          [](Song& s) { (void)repeatAudioClip(s, 0, "a", 0); }, repeatCount },
        { "too many copies", songWith(clipOf("a", floatAsset("s", 48'000))),
          [](Song& s) { (void)repeatAudioClip(s, 0, "a", 257); }, repeatCount },
        { "copy starts at the end", twoBeforeTheEnd, [](Song& s) { (void)repeatAudioClip(s, 0, "a", 2); },
          exceed },
        { "copy runs past the end", overTheEnd, [](Song& s) { (void)repeatAudioClip(s, 0, "a", 1); },
          "Audio clip extends past the arrangement. Trim it or extend the arrangement." },
        { "copy on a locked track", lockedTrack, [](Song& s) { (void)copyAudioClip(s, 0, "a", 7'680); },
          "Unlock the audio track and clip before editing." },
        { "move into a locked section", lockedSection, [](Song& s) { moveAudioClip(s, 0, "a", 7'000); },
          "The audio clip overlaps a locked section." },
        { "copy into a locked section", lockedSection, [](Song& s) { (void)copyAudioClip(s, 0, "a", 7'000); },
          "The audio clip overlaps a locked section." },
        { "move out of the song", songWith(clipOf("a", floatAsset("s", 48'000))),
          [](Song& s) { moveAudioClip(s, 0, "a", 40'000); },
          "Audio clip must start inside the arrangement." },
        { "delete a missing clip", songWith(clipOf("a", floatAsset("s", 48'000))),
          [](Song& s) { deleteAudioClip(s, 0, "b"); }, "The selected audio clip no longer exists." },
    };
    for (const auto& c : cases)
    {
        // Each edit runs on a copy, which must equal the case's song again after the refusal.
        auto song = c.song;
        EXPECT_EQ(refusal([&] { c.edit(song); }), c.message) << c.name;
        EXPECT_EQ(song, c.song) << c.name;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
