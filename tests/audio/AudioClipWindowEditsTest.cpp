/*
 * Tests the window edits (split, edge trim, slip) on a 120 BPM, 48 kHz song where 960 ticks are
 * half a second, or 24,000 frames. Plain clips are checked through their source window
 * (sourceStartFrame, frameCount), and tempo-following clips through tempoFollow's offsetTicks and
 * lengthTicks, which play the part that frames play for plain clips. Split and trim are also run
 * on reversed clips. Playback there starts from the window's far end, so the same edge maps to the
 * opposite end of the source. A final table checks that each refusal leaves the song equal to its
 * copy from before the edit.
 */
#include "audio/clips/AudioClipWindowEdits.h"

#include "audio/TempoFollowTestClips.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 BPM (960 ticks = 0.5 s), 48 kHz, 16 s; one audio track holding `clips`.
Song songWith(std::initializer_list<AudioClip> clips)
{
    auto song = songWithAudioTrack();
    for (const auto& clip : clips)
        song.tracks[0].audioClips.push_back(clip);
    return song;
}

// at() throws on a bad index instead of reading past the vector, so a wrong clip count fails the
// test loudly.
const AudioClip& clipAt(const Song& song, std::size_t index)
{
    return song.tracks[0].audioClips.at(index);
}

// One second of a 96,000-frame source, from source frame `first`, placed at tick `start`.
AudioClip plainSecond(std::string id, std::int64_t start = 1'920, std::uint64_t first = 0)
{
    // The 96,000-frame source is two seconds long, which leaves room to trim or slip the
    // one-second window in either direction.
    auto clip = clipOf(std::move(id), floatAsset("source-96k", 96'000), start, 48'000);
    clip.sourceStartFrame = first;
    return clip;
}

TEST(SplitAudioClip, ReversedPlainClipKeepsTheLaterAudioOnTheLeft)
{
    // Source frames 10,000 to 58,000 play from tick 1,920, and splitting 480 ticks in cuts off
    // 12,000 frames (0.25 s).
    auto clip = plainSecond("a", 1'920, 10'000);
    clip.reversed = true;
    clip.fadeInSeconds = 0.1;
    clip.fadeOutSeconds = 0.2;
    clip.timingGroupId.clear();
    auto song = songWith({ clip, plainSecond("b", 9'600) });

    // Reversed, the first quarter second heard is the end of the window, so the left part gets
    // frames 46,000 to 58,000 (10,000 + 48,000 - 12,000) and the right part keeps the window's
    // start.
    const auto id = splitAudioClip(song, 0, "a", 1'920 + 480);
    EXPECT_TRUE(std::regex_match(id, std::regex("clip-[0-9a-f]{32}")));
    ASSERT_EQ(song.tracks[0].audioClips.size(), 3u);
    const auto& left = clipAt(song, 0);
    const auto& right = clipAt(song, 1);
    // The new part is inserted straight after the original, ahead of "b".
    EXPECT_EQ(clipAt(song, 2).id, "b");
    EXPECT_EQ(left.id, "a");
    EXPECT_EQ(right.id, id);
    EXPECT_EQ(left.frameCount, 12'000u);
    EXPECT_EQ(left.sourceStartFrame, 46'000u);
    EXPECT_EQ(right.frameCount, 36'000u);
    EXPECT_EQ(right.sourceStartFrame, 10'000u);
    EXPECT_EQ(right.start, 2'400);
    // Fades stay on the outer edges: the left part keeps the fade-in, the right part takes the
    // fade-out, and the new inner edges have none.
    EXPECT_DOUBLE_EQ(left.fadeInSeconds, 0.1);
    EXPECT_DOUBLE_EQ(left.fadeOutSeconds, 0.0);
    EXPECT_DOUBLE_EQ(right.fadeInSeconds, 0.0);
    EXPECT_DOUBLE_EQ(right.fadeOutSeconds, 0.2);
    EXPECT_TRUE(right.reversed);

    // Forward, the right part moves on in the source instead.
    auto forward = songWith({ plainSecond("a", 1'920, 10'000) });
    (void)splitAudioClip(forward, 0, "a", 1'920 + 480);
    EXPECT_EQ(clipAt(forward, 0).sourceStartFrame, 10'000u);
    EXPECT_EQ(clipAt(forward, 0).frameCount, 12'000u);
    // 22,000 = 10,000 + 12,000: going forward, the right part starts where the left part's frames
    // end.
    EXPECT_EQ(clipAt(forward, 1).sourceStartFrame, 22'000u);
    EXPECT_EQ(clipAt(forward, 1).frameCount, 36'000u);
}

TEST(SplitAudioClip, TempoFollowingClipSplitsItsMusicalRange)
{
    for (const bool reversed : { false, true })
    {
        // The musical range is 3,840 ticks, so splitting at 960 gives parts of 960 and 2,880.
        auto clip = followingClip("a", floatAsset("original", 96'000), 0, 3'840);
        clip.reversed = reversed;
        clip.timingGroupId = "stems";
        auto song = songWith({ clip });
        const auto id = splitAudioClip(song, 0, "a", 960);
        const auto& left = clipAt(song, 0);
        const auto& right = clipAt(song, 1);
        EXPECT_EQ(right.id, id);
        EXPECT_EQ(right.start, 960);
        EXPECT_EQ(left.tempoFollow->lengthTicks, 960);
        EXPECT_EQ(right.tempoFollow->lengthTicks, 2'880);
        // Reversed, the left part plays the tail of the range, so its offset is 3,840 - 960 =
        // 2,880 and the right part starts at offset 0.
        EXPECT_EQ(left.tempoFollow->offsetTicks, reversed ? 2'880 : 0) << reversed;
        EXPECT_EQ(right.tempoFollow->offsetTicks, reversed ? 0 : 960) << reversed;
        // Both halves leave the "stems" timing group.
        EXPECT_TRUE(left.timingGroupId.empty());
        EXPECT_TRUE(right.timingGroupId.empty());
    }
}

TEST(TrimAudioClipEdge, PlainEdgesMoveTheSourceWindow)
{
    struct Case
    {
        const char* name;
        bool reversed;
        bool startEdge;
        std::int64_t tick;
        std::int64_t start;
        std::uint64_t first;
        std::uint64_t frames;
    };
    // The clip plays frames 24,000-72,000 from tick 1,920 to 3,840.
    const Case cases[] = {
        { "start back half a second", false, true, 960, 960, 0, 72'000 },
        { "start forward", false, true, 2'400, 2'400, 36'000, 36'000 },
        { "end back", false, false, 2'880, 1'920, 24'000, 24'000 },
        { "end out", false, false, 4'800, 1'920, 24'000, 72'000 },
        { "reversed start back", true, true, 960, 960, 24'000, 72'000 },
        { "reversed end back", true, false, 2'880, 1'920, 48'000, 24'000 },
    };
    // At 24,000 frames per 960 ticks, "start forward" to 2,400 moves 12,000 frames (first 36,000,
    // 36,000 frames), and "end out" to 4,800 grows the clip to 72,000 frames, ending exactly at
    // source frame 96,000.
    for (const auto& c : cases)
    {
        auto clip = plainSecond("a", 1'920, 24'000);
        // Reversed, moving the start back keeps first frame 24,000 and grows the window at its far
        // end, while pulling the end back drops the window's first 24,000 frames, which gives
        // first frame 48,000.
        clip.reversed = c.reversed;
        auto song = songWith({ clip });
        trimAudioClipEdge(song, 0, "a", c.tick, c.startEdge);
        EXPECT_EQ(clipAt(song, 0).start, c.start) << c.name;
        EXPECT_EQ(clipAt(song, 0).sourceStartFrame, c.first) << c.name;
        EXPECT_EQ(clipAt(song, 0).frameCount, c.frames) << c.name;
    }

    // An anchored clip takes the time of its new start.
    auto anchored = plainSecond("a", 1'920, 24'000);
    // audioTiming holds the start in seconds, so moving the start 960 ticks earlier takes it from
    // 1.0 to 0.5.
    anchored.audioTiming = 1.0;
    auto song = songWith({ anchored });
    trimAudioClipEdge(song, 0, "a", 960, true);
    EXPECT_DOUBLE_EQ(*clipAt(song, 0).audioTiming, 0.5);
}

TEST(TrimAudioClipEdge, TempoFollowingEdgesMoveTheMusicalRange)
{
    struct Case
    {
        const char* name;
        bool reversed;
        bool startEdge;
        std::int64_t tick;
        std::int64_t start;
        std::int64_t offset;
        std::int64_t length;
    };
    // The clip plays musical ticks 960-2,880 of a 3,840-tick window from tick 1,920.
    const Case cases[] = {
        { "start forward", false, true, 2'400, 2'400, 1'440, 1'440 },
        { "start back", false, true, 960, 960, 0, 2'880 },
        { "end back", false, false, 2'880, 1'920, 960, 960 },
        { "reversed start forward", true, true, 2'400, 2'400, 960, 1'440 },
        { "reversed end back", true, false, 2'880, 1'920, 1'920, 960 },
    };
    for (const auto& c : cases)
    {
        // Tick moves carry straight into the offset and length: start forward 480 gives offset
        // 1,440 and length 1,440, and start back 960 gives offset 0 and length 2,880.
        auto clip = followingClip("a", floatAsset("original", 96'000), 1'920, 3'840);
        clip.tempoFollow->offsetTicks = 960;
        clip.tempoFollow->lengthTicks = 1'920;
        // Reversed, the start edge cuts the far end of the range (the offset stays 960), and the
        // end edge cuts its beginning (offset 960 + 960 = 1,920).
        clip.reversed = c.reversed;
        auto song = songWith({ clip });
        trimAudioClipEdge(song, 0, "a", c.tick, c.startEdge);
        EXPECT_EQ(clipAt(song, 0).start, c.start) << c.name;
        EXPECT_EQ(clipAt(song, 0).tempoFollow->offsetTicks, c.offset) << c.name;
        EXPECT_EQ(clipAt(song, 0).tempoFollow->lengthTicks, c.length) << c.name;
    }
}

TEST(SlipAudioClip, MovesTheWindowUnderThePlacedClip)
{
    auto song = songWith({ plainSecond("a", 1'920, 100) });
    // The window may reach frame 0, and at +48,000 it ends exactly at frame 96,000; the refusals
    // below go one frame past each of these limits.
    slipAudioClip(song, 0, "a", -100);
    EXPECT_EQ(clipAt(song, 0).sourceStartFrame, 0u);
    slipAudioClip(song, 0, "a", 48'000);
    EXPECT_EQ(clipAt(song, 0).sourceStartFrame, 48'000u);

    // A following clip moves through its original's frames: 24,000 frames is 960 ticks here.
    auto following = followingClip("b", floatAsset("original", 96'000), 1'920, 3'840);
    following.tempoFollow->offsetTicks = 960;
    following.tempoFollow->lengthTicks = 1'920;
    auto tempoSong = songWith({ following });
    // The offset goes from 960 to 1,920 while the start and length stay put: slipping moves only
    // the audio under the placed clip.
    slipAudioClip(tempoSong, 0, "b", 24'000);
    EXPECT_EQ(clipAt(tempoSong, 0).tempoFollow->offsetTicks, 1'920);
    EXPECT_EQ(clipAt(tempoSong, 0).start, 1'920);
    EXPECT_EQ(clipAt(tempoSong, 0).tempoFollow->lengthTicks, 1'920);

    // No movement commits nothing.
    const auto* storage = tempoSong.tracks[0].audioClips.data();
    // An unchanged storage pointer again shows that the zero slip committed nothing.
    slipAudioClip(tempoSong, 0, "b", 0);
    EXPECT_EQ(tempoSong.tracks[0].audioClips.data(), storage);
}

TEST(AudioClipWindowEdits, RefusalsLeaveTheSongUnchanged)
{
    // The 0.75 s fade-in covers the split 0.5 s (960 ticks) in, and the following clip's 1.5 s
    // fade covers its split 1 s in.
    auto fadedIn = plainSecond("a");
    fadedIn.fadeInSeconds = 0.75;
    auto followingFadedIn = followingClip("a", floatAsset("original", 96'000), 1'920, 3'840);
    followingFadedIn.fadeInSeconds = 1.5;
    // Ending at 1,920 leaves a length of 0; ending at 5,760 gives offset 960 plus length 3,840,
    // which passes the 3,840-tick window; and for the faded clip, ending at 2,880 leaves 0.5 s,
    // less than its 1.5 s fade.
    auto trimmedFollowing = followingClip("a", floatAsset("original", 96'000), 1'920, 3'840);
    trimmedFollowing.tempoFollow->offsetTicks = 960;
    trimmedFollowing.tempoFollow->lengthTicks = 1'920;

    struct Case
    {
        const char* name;
        AudioClip clip;
        void (*edit)(Song&);
        const char* message;
    };
    const auto inside = "Choose a split point inside the clip, away from either edge.";
    // Trimming the start to 0 would need source frame -24,000, trimming the end to 5,760 would
    // need frame 120,000 of 96,000, and an end at 1,920 leaves no audio.
    const auto trimmed = "The trimmed clip must contain audio and stay inside its embedded source.";
    // From source frame 100, a slip of -101 goes below frame 0 and one of 47,901 ends at 96,001;
    // for the following clip, 25,000 frames is 1,000 ticks, so offset 1,960 plus length 1,920
    // passes 3,840.
    const auto slip = "Slip must keep the entire clip inside its embedded source.";
    // Plain and tempo-following paths word their fade refusals differently, and each message is
    // matched exactly. Tick 40,000 is past the 30,720-tick arrangement, while 20,000 is inside it
    // but far past the source, and gets its own message.
    const Case cases[] = {
        { "split at the start", plainSecond("a"), [](Song& s) { (void)splitAudioClip(s, 0, "a", 1'920); },
          inside },
        { "split at the end", plainSecond("a"), [](Song& s) { (void)splitAudioClip(s, 0, "a", 3'840); },
          inside },
        { "split across a plain fade", fadedIn, [](Song& s) { (void)splitAudioClip(s, 0, "a", 2'880); },
          "This split crosses an audio fade. Shorten the fades before splitting the clip." },
        { "split across a following fade", followingFadedIn,
          [](Song& s) { (void)splitAudioClip(s, 0, "a", 3'840); },
          "This split crosses an audio fade. Shorten the fades before splitting." },
        { "start edge before the source", plainSecond("a", 1'920, 24'000),
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 0, true); }, trimmed },
        { "end edge on the start", plainSecond("a"),
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 1'920, false); }, trimmed },
        { "end edge past the source", plainSecond("a", 1'920, 24'000),
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 5'760, false); }, trimmed },
        { "edge outside the arrangement", plainSecond("a"),
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 40'000, false); },
          "Choose a clip edge inside the arrangement." },
        { "edge far past the source", plainSecond("a"),
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 20'000, false); },
          "Choose a clip edge inside the embedded source audio." },
        { "musical trim to nothing", trimmedFollowing,
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 1'920, false); },
          "Choose a trim edge inside the musical clip source." },
        { "musical trim past the original", trimmedFollowing,
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 5'760, false); },
          "Tempo-follow trim exceeds the retained original source." },
        { "musical trim shorter than a fade", followingFadedIn,
          [](Song& s) { trimAudioClipEdge(s, 0, "a", 2'880, false); },
          "Each fade must fit the trimmed clip. Shorten fades before trimming." },
        { "slip before the source", plainSecond("a", 1'920, 100),
          [](Song& s) { slipAudioClip(s, 0, "a", -101); }, slip },
        { "slip past the source", plainSecond("a", 1'920, 100),
          [](Song& s) { slipAudioClip(s, 0, "a", 47'901); }, slip },
        { "musical slip past the original", trimmedFollowing,
          [](Song& s) { slipAudioClip(s, 0, "a", 25'000); },
          "Tempo-follow trim exceeds the retained original source." },
    };
    for (const auto& c : cases)
    {
        auto song = songWith({ c.clip });
        // The copy is taken after songWith, so the equality check covers the whole song and not
        // only the clip.
        const auto before = song;
        EXPECT_EQ(refusal([&] { c.edit(song); }), c.message) << c.name;
        EXPECT_EQ(song, before) << c.name;
    }
}

TEST(AudioClipWindowEdits, EdgeOffsetStaysSignedWhenKeptInsideTheArrangement)
{
    // Far from the end of the song the frames left to it exceed the clip's, which must not wrap.
    auto song = songWithAudioTrack();
    const auto clip = plainSecond("a", 1'920, 24'000);
    // Here the offset is signed frames from the clip's start tick for both edge flags: 960 - 1,920
    // = -960 ticks, or -24,000 frames, and 2,400 gives +480 ticks, or 12,000 frames.
    EXPECT_EQ(audioClipEdgeFrameOffset(song, clip, 960, false), -24'000);
    EXPECT_EQ(audioClipEdgeFrameOffset(song, clip, 960, true), -24'000);
    EXPECT_EQ(audioClipEdgeFrameOffset(song, clip, 2'400, true), 12'000);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
