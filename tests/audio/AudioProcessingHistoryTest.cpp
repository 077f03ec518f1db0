/*
 * Tests the processing history kept on audio clips. Each step stores snapshots of the clips it
 * replaced, and the list is capped. A revert pops the newest step and puts its snapshots back on
 * the track in place of the clip. The budget guard is also covered: processed float audio is
 * checked against the project's source size limit and against the audio already retained. Refused
 * reverts are expected to leave the song exactly as it was.
 */
#include "audio/clips/AudioProcessingHistory.h"

#include "audio/TempoFollowTestClips.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a song whose only track is the audio track, holding these clips.
Song songWith(std::vector<AudioClip> clips, std::int32_t bars = 8)
{
    auto song = songWithAudioTrack(bars);
    song.tracks[0].audioClips = std::move(clips);
    return song;
}

// Processes the clip as a gain change would: the step keeps the clip as it was.
void process(AudioClip& clip, float gain)
{
    // The snapshot is taken before the gain changes, so each step holds the previous gain.
    auto before = makeAudioSourceClip(clip);
    clip.gain = gain;
    appendProcessingStep(clip, "Normalize", { std::move(before) });
}

TEST(ProcessingHistory, KeepsTheLastEightStepsAndRevertsThemOneByOne)
{
    auto clip = clipOf("a", floatAsset("s", 48'000), 1'920);
    clip.gain = 0.0f;
    // Gains run from 0.125 to 1.125 over nine steps. The step made at gain 0.125·k holds
    // 0.125·(k−1), so once the first step (holding 0.0) is dropped, the oldest step kept holds
    // 0.125.
    for (int step = 1; step <= 9; ++step)
        process(clip, 0.125f * static_cast<float>(step));
    ASSERT_EQ(clip.sourceHistory.size(), 8u);
    EXPECT_EQ(clip.sourceHistory.front().sourceClips[0].gain, 0.125f);

    auto song = songWith({ clip });
    for (int step = 8; step >= 1; --step)
    {
        // Each revert restores the newest step's snapshot. The first gives back 1.0 (0.125 × 8)
        // and leaves seven steps.
        const auto ids = revertAudioClipProcessing(song, 0, "a");
        EXPECT_EQ(ids, std::vector<std::string> { "a" });
        ASSERT_EQ(song.tracks[0].audioClips.size(), 1u);
        EXPECT_EQ(song.tracks[0].audioClips[0].gain, 0.125f * static_cast<float>(step));
        EXPECT_EQ(song.tracks[0].audioClips[0].sourceHistory.size(), static_cast<std::size_t>(step - 1));
    }
    // With the history empty, a further revert is refused and the song still compares equal to
    // this copy.
    const auto before = song;
    EXPECT_EQ(refusal([&] { (void)revertAudioClipProcessing(song, 0, "a"); }),
              "This clip has no retained processing history.");
    EXPECT_EQ(song, before);
}

TEST(ProcessingHistory, RevertRestoresEveryValueOfTheClip)
{
    auto clip = followingClip("a", floatAsset("original", 96'000), 1'920, 3'840);
    clip.reversed = true;
    clip.fadeInSeconds = 0.25;
    clip.fadeInCurve = 2;
    clip.color = 0x123456;
    clip.timingGroupId = "stems";
    const auto earlier = clip;

    auto processed = clip;
    // The step snapshots the clip before any change. The asset, tempo original, reversal and fade
    // then all change, so the equality below shows that revert restores every one of them. Since
    // earlier had no history, it also shows the step is dropped.
    appendProcessingStep(processed, "Recording cleanup", { makeAudioSourceClip(clip) });
    processed.asset = floatAsset("cleaned", 96'000);
    processed.tempoFollow->originalSource = processed.asset;
    processed.reversed = false;
    processed.fadeInSeconds = 0.0;
    auto song = songWith({ processed });

    (void)revertAudioClipProcessing(song, 0, "a");
    EXPECT_EQ(song.tracks[0].audioClips[0], earlier);
}

TEST(ProcessingHistory, RevertingSeveralSourcesPutsThemBackInPlace)
{
    auto source = floatAsset("s", 48'000);
    std::vector<AudioSourceClip> consolidated;
    for (const auto* id : { "first", "second", "third" })
    {
        // Parts start at 3,840, 7,680 and 11,520 ticks, each 24,000 frames of the shared source.
        auto part = clipOf(id, source, 3'840 * static_cast<std::int64_t>(consolidated.size() + 1), 24'000);
        process(part, 0.5f); // its own history is not restored
        consolidated.push_back(makeAudioSourceClip(part));
    }
    auto merged = clipOf("merged", floatAsset("consolidated", 96'000), 3'840);
    merged.name = "Consolidated audio";
    appendProcessingStep(merged, "Consolidate", consolidated);

    // "second" has been taken by another clip meanwhile; "first" is free but gives way to the
    // reverted clip's own id.
    auto song = songWith({ clipOf("x", source, 0, 1'000), merged, clipOf("second", source, 26'880, 1'000) });
    const auto before = song;
    // Ids come back in snapshot order. The first part takes merged's id; the second collides with
    // the existing "second" and gets a fresh clip- id; the third keeps its own.
    const auto ids = revertAudioClipProcessing(song, 0, "merged");

    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], "merged");
    EXPECT_TRUE(std::regex_match(ids[1], std::regex("clip-[0-9a-f]{32}")));
    EXPECT_EQ(ids[2], "third");
    const auto& clips = song.tracks[0].audioClips;
    // Three restored clips replace one, giving five clips: x, the three parts, then the existing
    // "second".
    ASSERT_EQ(clips.size(), 5u);
    EXPECT_EQ(clips[0].id, "x");
    EXPECT_EQ(clips[4].id, "second");
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(clips[i + 1].id, ids[i]);
        EXPECT_EQ(clips[i + 1].start, 3'840 * static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(clips[i + 1].gain, 0.5f);
        // Restored clips carry the snapshot's values but no history, even though each part had one
        // step when it was snapshotted.
        EXPECT_TRUE(clips[i + 1].sourceHistory.empty());
    }

    // A section locked after the processing blocks the restored clip, and nothing changes.
    auto locked = before;
    // This section starts at 11,520, where the third part begins. The whole revert is refused, so
    // not even the first two parts are put back.
    locked.sections.push_back(sectionOfTicks(3'840 * 3, 100));
    const auto lockedBefore = locked;
    EXPECT_EQ(refusal([&] { (void)revertAudioClipProcessing(locked, 0, "merged"); }),
              "The audio clip overlaps a locked section.");
    EXPECT_EQ(locked, lockedBefore);
}

TEST(ProcessingBudget, SourceSizeAndRetainedAudio)
{
    const auto size = "Processed float audio exceeds the project's source size limit.";
    const auto budget =
        "Processed float audio plus retained originals exceeds the project audio budget. Remove "
        "unused clips or collect media into a portable project.";
    // 20 MiB of float audio already retained: 60 MiB more fit the 80 MiB budget, 64 MiB do not.
    auto retaining = songWith({ clipOf("a", floatAsset("big", 5'242'880)) });
    auto missing = songWith({ clipOf("a", floatAsset("s", 10)) });
    // A placed clip whose asset is null gives the missing-source refusal.
    missing.tracks[0].audioClips[0].asset = nullptr;
    struct Case
    {
        const char* name;
        const Song* song;
        std::int32_t bars;
        std::uint64_t frames;
        std::uint32_t channels;
        const char* message;
    };
    const auto empty = songWithAudioTrack();
    // Zero frames or zero channels fall under the size text. 128 MiB is refused with no bars but
    // passes once the song has one bar, so the size limit depends on arrangementBars.
    const Case cases[] = {
        { "128 MiB stereo", &empty, 0, 16'777'216, 2, size },
        { "64 MiB stereo", &empty, 0, 8'388'608, 2, "accepted" },
        { "no frames", &empty, 0, 0, 2, size },
        { "no channels", &empty, 0, 1'000, 0, size },
        { "128 MiB in a song with bars", &empty, 1, 16'777'216, 2, "accepted" },
        { "60 MiB next to 20", &retaining, 0, 7'864'320, 2, "accepted" },
        { "64 MiB next to 20", &retaining, 0, 8'388'608, 2, budget },
        { "missing source", &missing, 0, 1'000, 2, "A retained audio source is missing." },
    };
    for (const auto& c : cases)
    {
        // Each case works on a copy, so setting arrangementBars leaves the shared songs untouched.
        auto song = *c.song;
        song.arrangementBars = c.bars;
        EXPECT_EQ(refusal([&] { requireProcessedAudioBudget(song, c.frames, c.channels); }), c.message)
            << c.name;
    }
}

TEST(ProcessingBudget, RoomForOneMoreRetainedSource)
{
    // Sources count once by id, whether placed, tempo originals or kept in a history.
    auto clip = followingClip("a", floatAsset("original", 96'000), 0, 3'840);
    clip.asset = floatAsset("render", 96'000);
    AudioProcessingStep step { "Consolidate", {} };
    // There are 253 distinct old- assets, each placed twice in the step; with the original and the
    // render that makes 255 distinct ids.
    for (int i = 0; i < 253; ++i)
    {
        const auto old = makeAudioSourceClip(clipOf("old", floatAsset("old-" + std::to_string(i), 10)));
        step.sourceClips.push_back(old);
        step.sourceClips.push_back(old); // shared, still one source
    }
    clip.sourceHistory.push_back(step);
    auto song = songWith({ clip });
    EXPECT_EQ(refusal([&] { requireProcessedAudioBudget(song, 1'000, 2); }), "accepted"); // 255 sources

    // A 256th distinct id is refused with the budget text, though it adds only 10 frames.
    song.tracks[0].audioClips.push_back(clipOf("b", floatAsset("one-more", 10), 7'680));
    EXPECT_EQ(
        refusal([&] { requireProcessedAudioBudget(song, 1'000, 2); }),
        "Processed float audio plus retained originals exceeds the project audio budget. Remove unused clips "
        "or collect media into a portable project.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
