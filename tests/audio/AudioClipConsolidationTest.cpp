/*
 * Checks consolidateAudioClips, which mixes the selected clips of one track into a single stereo
 * clip. The mix runs at the highest rate among them and has silence in the gaps. A "Consolidate"
 * step is recorded in the result's history, and revertAudioClipProcessing uses it to bring the
 * original clips back. Each test uses its own media folder, so written media files can be counted.
 * Tick positions assume the 120 BPM song made by songWithClips.
 */
#include "audio/clips/AudioClipConsolidation.h"

#include "audio/RenderTestMedia.h"
#include "audio/TempoFollowTestClips.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// 120 BPM: 1,920 ticks a second.
Song songWithClips(const std::vector<AudioClip>& clips)
{
    auto song = songWithAudioTrack();
    song.tracks.front().audioClips = clips;
    return song;
}

const std::vector<AudioClip>& clipsOf(const Song& song)
{
    return song.tracks.front().audioClips;
}

TEST(AudioClipConsolidation, MixesAtTheHighestRateIntoStereo)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> rates;
        std::uint32_t mixed;
    };
    const Case cases[] = {
        { "44.1 and 48 kHz", { 44'100, 48'000 }, 48'000 },
        { "22,050 Hz only", { 22'050, 22'050 }, 44'100 },
    };
    for (const auto& c : cases)
    {
        ScopedMediaFolder media;
        std::vector<AudioClip> clips;
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < c.rates.size(); ++i)
        {
            ids.push_back("c" + std::to_string(i));
            // Each asset is rate/10 frames, 0.1 s long, and clip i starts i*192 ticks, 0.1 s,
            // after the previous one. Two clips therefore cover 0.2 s, for example 4,800 + 4,800
            // frames at 48 kHz.
            clips.push_back(clipOf(ids.back(), floatAsset("a" + ids.back(), c.rates[i] / 10, 1, c.rates[i]),
                                   static_cast<std::int64_t>(i) * 192));
        }
        auto song = songWithClips(clips);
        const auto id = consolidateAudioClips(song, 0, ids);
        ASSERT_EQ(clipsOf(song).size(), 1u) << c.name;
        const auto& result = clipsOf(song).front();
        EXPECT_EQ(result.id, id) << c.name;
        EXPECT_EQ(result.asset->sampleRate, c.mixed) << c.name;
        EXPECT_EQ(result.asset->channels, 2u) << c.name;
        // A selection made only of 22,050 Hz clips mixes at 44,100 Hz, not at its own rate.
        EXPECT_EQ(result.frameCount, c.mixed / 10 + c.mixed / 10) << c.name; // 0.1 s apart, 0.1 s each
    }
}

TEST(AudioClipConsolidation, GapsBecomeSilenceAndTheStepRestoresTheClips)
{
    ScopedMediaFolder media;
    auto first = clipOf("first", floatAsset("a", 48'000, 1, 48'000, 0.25f), 0);
    first.color = 0x112233;
    first.groupId = "g";
    // Starts at 5,760 ticks, 3 s, so the result runs from 0 to 4 s: 192,000 frames at 48 kHz.
    auto second = clipOf("second", floatAsset("b", 48'000, 2, 48'000, 0.5f), 5'760);
    second.groupId = "g";
    // The track holds the clips in the reverse of their timeline order. The listed selection
    // order, "second" first, decides the colour, while the timeline decides placement.
    auto song = songWithClips({ second, first });
    const auto before = song;

    consolidateAudioClips(song, 0, { "second", "first" });
    const auto& result = clipsOf(song).front();
    EXPECT_EQ(result.name, "Consolidated audio");
    EXPECT_EQ(result.start, 0);
    EXPECT_EQ(result.frameCount, 192'000u);
    EXPECT_EQ(result.color, 0u) << "the first listed clip's colour";
    EXPECT_EQ(result.groupId, "g");
    const auto samples = samplesOf(*result.asset);
    // The mono 0.25 fills both channels of frames 0 to 47,999. Frames 48,000 to 143,999 are the
    // silent gap, and the stereo 0.5 fills frames 144,000 to 191,999.
    for (const auto& [frame, value] :
         { std::pair { 1'000, 0.25f }, std::pair { 47'999, 0.25f }, std::pair { 48'000, 0.0f },
           std::pair { 143'999, 0.0f }, std::pair { 144'000, 0.5f }, std::pair { 191'999, 0.5f } })
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(samples[static_cast<std::size_t>(frame * 2 + c)], value) << frame;
    ASSERT_EQ(result.sourceHistory.size(), 1u);
    EXPECT_EQ(result.sourceHistory.front().processing, "Consolidate");

    // The clips come back in selection order, the first under the consolidated clip's id.
    const auto consolidatedId = result.id;
    // The listed first clip, "second", comes back under the consolidated id, so the expected song
    // is the original with that one id replaced.
    EXPECT_EQ(revertAudioClipProcessing(song, 0, consolidatedId),
              (std::vector<std::string> { consolidatedId, "first" }));
    auto expected = before;
    expected.tracks.front().audioClips.front().id = consolidatedId;
    EXPECT_EQ(song, expected);
}

TEST(AudioClipConsolidation, SingleReversedMonoClipPlaysForwardsInBothChannels)
{
    ScopedMediaFolder media;
    // The ramp is t/8,000 over 4,800 mono frames. Reversed with gain 0.5, frame t of the result
    // should hold 0.5 * (4,799 - t) / 8,000 in both channels.
    const auto ramp =
        shapedAsset("ramp", 4'800, 1, 48'000,
                    [](std::uint32_t, std::uint64_t t) { return static_cast<float>(t) / 8'000.0f; });
    auto clip = clipOf("c", ramp, 960);
    clip.name = "Riser";
    clip.reversed = true;
    clip.gain = 0.5f;
    clip.sourceHistory = { { "Normalize", { makeAudioSourceClip(clip) } } };
    auto song = songWithClips({ clip });

    const auto id = consolidateAudioClips(song, 0, { "c" });
    const auto& result = clipsOf(song).front();
    // A single clip gets its own name plus " consolidated", while several clips get "Consolidated
    // audio". The new step is added after the existing Normalize step.
    EXPECT_EQ(result.name, "Riser consolidated");
    EXPECT_EQ(result.start, 960);
    EXPECT_FALSE(result.reversed);
    ASSERT_EQ(result.sourceHistory.size(), 2u);
    EXPECT_EQ(result.sourceHistory.back().processing, "Consolidate");
    const auto samples = samplesOf(*result.asset);
    ASSERT_EQ(samples.size(), 9'600u);
    for (std::size_t t = 0; t < 4'800; t += 997)
    {
        EXPECT_FLOAT_EQ(samples[t * 2], 0.5f * static_cast<float>(4'799 - t) / 8'000.0f) << t;
        EXPECT_EQ(samples[t * 2], samples[t * 2 + 1]) << t;
    }

    // Reverting restores the reversed, gained clip with its own history, changing only its id.
    revertAudioClipProcessing(song, 0, id);
    auto expected = clip;
    expected.id = id;
    EXPECT_EQ(clipsOf(song).front(), expected);
}

TEST(AudioClipConsolidation, AnchoredClipKeepsTheResultAtItsTime)
{
    ScopedMediaFolder media;
    auto anchored = clipOf("a", floatAsset("x", 4'800), 1'000);
    // Tick 1,344 is 0.7 s * 1,920 ticks a second, overriding the clip's start of 1,000.
    anchored.audioTiming = 0.7; // tick 1,344 at 120 BPM
    auto song = songWithClips({ anchored, clipOf("b", floatAsset("y", 4'800), 1'920) });
    // "b" starts at 1 s and lasts 0.1 s, so the mix spans 0.7 s to 1.1 s: 0.4 s * 48,000 = 19,200
    // frames.
    consolidateAudioClips(song, 0, { "b", "a" });
    const auto& result = clipsOf(song).front();
    EXPECT_EQ(result.audioTiming, 0.7);
    EXPECT_EQ(result.start, 1'344);
    // 0.7 s to 1.1 s at 48 kHz, rounded up from seconds.
    EXPECT_NEAR(static_cast<double>(result.frameCount), 19'200.0, 1.0);
}

TEST(AudioClipConsolidation, RefusesSelectionsWithoutWritingMedia)
{
    ScopedMediaFolder media;
    auto song =
        songWithClips({ clipOf("a", floatAsset("x", 4'800)), clipOf("b", floatAsset("y", 4'800), 1'920) });
    const auto before = song;
    // Holds 257 ids, one over the 256 limit, which is refused before duplicates are checked.
    const auto many = std::vector<std::string>(257, "a");
    const char* count = "Select between1 and256 audio clips to consolidate.";
    EXPECT_EQ(refusal([&] { consolidateAudioClips(song, 0, {}); }), count);
    EXPECT_EQ(refusal([&] { consolidateAudioClips(song, 0, many); }), count);
    EXPECT_EQ(refusal(
                  [&] {
                      consolidateAudioClips(song, 0, { "a", "b", "a" });
                  }),
              "A consolidation selection contains a duplicate clip.");
    EXPECT_EQ(refusal(
                  [&] {
                      consolidateAudioClips(song, 0, { "a", "gone" });
                  }),
              "The selected audio clip no longer exists.");
    // After every refusal, the song is unchanged and no media file has been written.
    EXPECT_EQ(song, before);
    EXPECT_EQ(media.mediaFiles(), 0);
}

TEST(AudioClipConsolidation, StaleTempoRendersAreCommittedWithTheResult)
{
    ScopedMediaFolder media;
    // "t" follows the tempo and its render is out of date. Consolidating only "a" still brings "t"
    // up to date in the same edit, leaving the result and "t".
    auto song = songWithClips(
        { clipOf("a", floatAsset("x", 4'800)), followingClip("t", floatAsset("y", 48'000), 7'680, 3'840) });
    ASSERT_TRUE(tempoAudioClipsNeedRefresh(song));
    consolidateAudioClips(song, 0, { "a" });
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));
    EXPECT_EQ(clipsOf(song).size(), 2u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
