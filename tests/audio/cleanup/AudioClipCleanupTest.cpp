/*
 * Tests cleanupAudioClip, which cleans the source of one clip on an audio track and swaps it into
 * the song, along with the refusals of cleanupSourceForClip and the length, range and profile
 * checks of previewAudioCleanup. The helpers build a song whose first track holds one clip over a
 * hummed tone, so each test can copy the song before cleanup and compare it afterwards. The tests
 * expect an inactive cleanup to return the clip's own asset, change nothing and write no media. A
 * partly played clip should get a full-length cleaned asset whose played frames equal the render.
 * A cancel in the splice phase should leave the song and media folder as they were and give back
 * the memory budget. ProgressLog records the progress values so the tests can check their order
 * and the reports per phase.
 */
#include "audio/cleanup/AudioClipCleanup.h"

#include "audio/TempoFollowTestClips.h"
#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/cleanup/CleanupTestSignals.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Empty callbacks, passed wherever progress and cancel are not observed.
const AudioCleanupCallbacks none;

// Four seconds of a tone with 60 Hz hum, named "Take 1".
std::shared_ptr<AudioAsset> recording(std::uint64_t frames = 4 * cleanupRate, std::uint32_t channels = 1)
{
    // Channel c carries a 0.3 tone at 440 + 110·c Hz, so channel 0 is 440 Hz and channel 1 is 550
    // Hz, under a shared 0.05 hum at 60 Hz that humOnly targets.
    auto asset = shapedAsset(
        "take-1", frames, channels, cleanupRate,
        [](std::uint32_t c, std::uint64_t t)
        { return static_cast<float>(0.3 * sineAt(440.0 + 110.0 * c, t) + 0.05 * sineAt(60.0, t)); });
    asset->name = "Take 1";
    return asset;
}

// Hum removal with a single harmonic and every other option left at its default, enough to make a
// cleanup active.
AudioCleanupOptions humOnly()
{
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.harmonics = 1;
    return options;
}

// The clip goes on the first track, so tests pass track index 0 and clipIn reads the same slot
// back.
Song songWithClip(const AudioClip& clip)
{
    auto song = songWithAudioTrack();
    song.tracks.front().audioClips.push_back(clip);
    return song;
}

const AudioClip& clipIn(const Song& song)
{
    return song.tracks.front().audioClips.front();
}

TEST(AudioClipCleanup, NothingToDoLeavesTheSongAlone)
{
    ScopedMediaFolder media;
    auto song = songWithClip(clipOf("c", recording()));
    const auto before = song;
    ProgressLog log;
    // Default options enable nothing, so the result reports no change and hands back the clip's
    // existing asset.
    const auto result = cleanupAudioClip(song, 0, "c", AudioCleanupOptions {}, nullptr, log.callbacks());
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.audio, clipIn(before).asset);
    EXPECT_EQ(song, before);
    // With no work to do, progress is reported only at 0, at 0.8 where the splice phase would
    // start, and at 1.
    EXPECT_EQ(log.values, (std::vector<double> { 0.0, 0.8, 1.0 }));

    // Clicks are enabled, but the smooth tone contains none, so the cleanup still finds nothing to
    // change.
    auto clicksOnly = AudioCleanupOptions {};
    clicksOnly.clicksEnabled = true;
    EXPECT_FALSE(cleanupAudioClip(song, 0, "c", clicksOnly, nullptr, none).changed);
    EXPECT_EQ(song, before);
    EXPECT_EQ(media.mediaFiles(), 0);
}

TEST(AudioClipCleanup, APartlyPlayedRecordingGetsAFullLengthCleanedSource)
{
    ScopedMediaFolder media;
    // 200,000 stereo frames, of which the clip plays 100,000 starting at source frame 50,000,
    // placed at song position 960.
    const auto original = recording(200'000, 2);
    auto clip = clipOf("c", original, 960, 100'000);
    clip.sourceStartFrame = 50'000;
    auto song = songWithClip(clip);
    ProgressLog log;
    const auto result = cleanupAudioClip(song, 0, "c", humOnly(), nullptr, log.callbacks());

    ASSERT_TRUE(result.changed);
    // result.audio holds only the rendered played span, while the clip receives a separate
    // full-length asset with a different name.
    EXPECT_EQ(result.audio->name, "Take 1 \u2014 cleanup");
    EXPECT_EQ(result.frameCount, 100'000u);
    const auto& cleaned = clipIn(song);
    EXPECT_EQ(cleaned.asset->name, "Take 1 cleaned");
    EXPECT_EQ(cleaned.asset->frameCount(), 200'000u);
    EXPECT_EQ(cleaned.sourceStartFrame, 50'000u);
    EXPECT_EQ(cleaned.frameCount, 100'000u);
    EXPECT_EQ(cleaned.start, 960);
    ASSERT_EQ(cleaned.sourceHistory.size(), 1u);
    EXPECT_EQ(cleaned.sourceHistory.back().processing, "Recording cleanup");
    EXPECT_EQ(cleaned.sourceHistory.back().sourceClips.front().asset, original);

    const auto before = samplesOf(*original);
    const auto after = samplesOf(*cleaned.asset);
    const auto rendered = samplesOf(*result.audio);
    // Samples are interleaved stereo, so sample i belongs to frame i / 2. Inside the played frames
    // [50,000, 150,000) each sample must equal the render offset by 100,000 samples, for example i
    // = 100,000 is frame 50,000 and maps to rendered[0]. Every sample outside that range must
    // equal the original.
    for (std::size_t i = 0; i < after.size(); ++i)
    {
        const auto frame = i / 2;
        const bool inside = frame >= 50'000 && frame < 150'000;
        ASSERT_EQ(after[i], inside ? rendered[i - 100'000] : before[i]) << frame;
    }
    EXPECT_EQ(log.values.front(), 0.0);
    EXPECT_EQ(log.values.back(), 1.0);
    EXPECT_TRUE(log.neverFalls());
    // Every report above 0.8 belongs to the splice phase, which starts at 0.8 as in the first
    // test.
    EXPECT_EQ(
        std::count_if(log.values.begin(), log.values.end(), [](double v) { return v > 0.8 && v <= 0.9; }), 4)
        << "one report per splice block: before, the span in two blocks, after";
}

// When the clip plays the whole recording, the render becomes the clip's asset directly. With
// noise reduction also on, the name gains both suffixes in order.
TEST(AudioClipCleanup, AWholeRecordingIsReplacedByTheRenderItself)
{
    ScopedMediaFolder media;
    const auto original = recording(cleanupRate);
    auto song = songWithClip(clipOf("c", original));
    // One second of seeded noise at RMS 0.001, mono at cleanupRate, so the profile matches the
    // recording's rate and channel count.
    const auto noise = gaussianNoise(cleanupRate, 0.001, 4);
    const auto profile = learnAudioNoiseProfile(wholeSpan(monoAsset("room", noise)), none);
    auto options = humOnly();
    options.noiseEnabled = true;
    const auto result = cleanupAudioClip(song, 0, "c", options, &profile, none);
    EXPECT_EQ(clipIn(song).asset, result.audio);
    EXPECT_EQ(result.audio->name, "Take 1 \u2014 cleanup \u2014 noise reduced");
    EXPECT_EQ(clipIn(song).sourceHistory.back().processing, "Recording cleanup");
}

// For a tempo-following clip, the cleaned audio is expected to become tempoFollow->originalSource
// and the clip is re-rendered. No refresh is pending afterwards, and the history entry keeps the
// old original.
TEST(AudioClipCleanup, ATempoFollowingClipGetsACleanedOriginalAndACurrentRender)
{
    ScopedMediaFolder media;
    auto song = songWithAudioTrack();
    const auto original = recording(2 * cleanupRate);
    auto clip = followingClip("c", original, 0, 3'840);
    markRendered(song, clip);
    const auto oldRender = clip.asset;
    song.tracks.front().audioClips.push_back(clip);
    ASSERT_FALSE(tempoAudioClipsNeedRefresh(song));

    const auto result = cleanupAudioClip(song, 0, "c", humOnly(), nullptr, none);
    const auto& cleaned = clipIn(song);
    ASSERT_TRUE(cleaned.tempoFollow.has_value());
    EXPECT_EQ(cleaned.tempoFollow->originalSource, result.audio);
    EXPECT_NE(cleaned.asset, oldRender);
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));
    ASSERT_EQ(cleaned.sourceHistory.size(), 1u);
    EXPECT_EQ(cleaned.sourceHistory.back().sourceClips.front().tempoFollow->originalSource, original);
}

TEST(AudioClipCleanup, ACancelDuringTheSpliceLeavesTheSongAndNoMedia)
{
    ScopedMediaFolder media;
    auto clip = clipOf("c", recording(200'000), 0, 100'000);
    clip.sourceStartFrame = 50'000;
    auto song = songWithClip(clip);
    const auto before = song;
    bool splicing = false;
    AudioCleanupCallbacks callbacks;
    // splicing latches true at the first progress value above 0.8, so cancel is first requested
    // only once the splice phase has begun.
    callbacks.progress = [&](double value) { splicing = splicing || value > 0.8; };
    callbacks.cancel = [&] { return splicing; };
    EXPECT_THROW((void)cleanupAudioClip(song, 0, "c", humOnly(), nullptr, callbacks), AudioCleanupCancelled);
    EXPECT_TRUE(splicing);
    EXPECT_EQ(song, before);
    EXPECT_EQ(media.mediaFiles(), 0);
    // The budget is reservable again only if the cancelled cleanup released its memory
    // reservation: 64 << 20 bytes is 64 MiB.
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));
}

// Cleaning two identical songs should produce media with equal checksums but new asset ids. The
// checksum is first asserted nonempty so that the equality check cannot pass on two blank values.
TEST(AudioClipCleanup, CleaningCopiesOfOneSongWritesTheSameMedia)
{
    ScopedMediaFolder media;
    auto clip = clipOf("c", recording(100'000, 2), 0, 60'000);
    clip.sourceStartFrame = 20'000;
    auto first = songWithClip(clip);
    auto second = first;
    auto options = humOnly();
    options.clicksEnabled = true;
    (void)cleanupAudioClip(first, 0, "c", options, nullptr, none);
    (void)cleanupAudioClip(second, 0, "c", options, nullptr, none);
    ASSERT_FALSE(clipIn(first).asset->checksum.empty());
    EXPECT_EQ(clipIn(first).asset->checksum, clipIn(second).asset->checksum);
    EXPECT_NE(clipIn(first).asset->id, clipIn(second).asset->id);
}

// The song has two tracks: the audio track at index 0 and an empty Track "midi" at index 1. So
// indexes -1 and 2 are out of range and index 1 is not an audio track.
TEST(AudioClipCleanup, ClipsAreFoundOnlyOnUnlockedAudioTracks)
{
    auto song = songWithClip(clipOf("c", recording(cleanupRate)));
    auto locked = clipOf("locked", recording(cleanupRate), 3'840);
    locked.locked = true;
    song.tracks.front().audioClips.push_back(locked);
    song.tracks.push_back(Track {});
    song.tracks.back().id = "midi";
    struct Case
    {
        int track;
        const char* clip;
        const char* result;
    };
    const Case cases[] = {
        { 0, "c", "accepted" },
        { -1, "c", "Select an existing audio track." },
        { 2, "c", "Select an existing audio track." },
        { 1, "c", "Choose an audio track for recording cleanup." },
        { 0, "gone", "The audio clip no longer exists." },
        { 0, "locked", "Unlock the audio track and clip before editing." },
    };
    for (const auto& c : cases)
    {
        // refusal yields "accepted" when the call refuses nothing, so the accepted case is checked
        // only through cleanupSourceForClip.
        EXPECT_EQ(refusal([&] { (void)cleanupSourceForClip(song, c.track, c.clip); }), c.result) << c.clip;
        // Each refused case runs on a fresh copy, so a partial change by one case cannot affect
        // the next.
        auto copy = song;
        if (std::string(c.result) != "accepted")
        {
            EXPECT_EQ(
                refusal([&] { (void)cleanupAudioClip(copy, c.track, c.clip, humOnly(), nullptr, none); }),
                c.result);
        }
    }
}

// The asset is 31 seconds long, so a 30-second preview fits inside it and the 30-second limit, not
// the source range, is what refuses 30 s + 1 frame.
TEST(AudioCleanupPreview, LengthProfileAndRangeChecks)
{
    ScopedMediaFolder media;
    const auto asset = recording(31 * cleanupRate);
    const auto span = wholeSpan(asset);
    const AudioCleanupOptions off;
    EXPECT_EQ(refusal([&] { (void)previewAudioCleanup(span, off, 1, 30 * cleanupRate, nullptr, none); }),
              "accepted");
    EXPECT_EQ(refusal([&] { (void)previewAudioCleanup(span, off, 0, 30 * cleanupRate + 1, nullptr, none); }),
              "Cleanup previews must be at most 30 seconds.");
    // Three range cases: zero frames; a start at exactly the end of the asset; and a start 10
    // frames before the end asking for 11, which overruns by one frame.
    for (auto [offset, frames] : { std::pair<std::uint64_t, std::uint64_t> { 0, 0 },
                                   { 31 * cleanupRate, 1 },
                                   { 31 * cleanupRate - 10, 11 } })
        EXPECT_EQ(refusal([&] { (void)previewAudioCleanup(span, off, offset, frames, nullptr, none); }),
                  "Choose a nonempty cleanup preview inside the source range.")
            << offset;

    // A 4,800-frame preview taken one second in returns exactly that many frames.
    const auto preview = previewAudioCleanup(span, humOnly(), 48'000, 4'800, nullptr, none);
    EXPECT_EQ(preview.frameCount, 4'800u);
    EXPECT_EQ(preview.audio->frameCount(), 4'800u);

    auto noise = AudioCleanupOptions {};
    noise.noiseEnabled = true;
    // The room asset is at 44,100 Hz against the source's 48,000 Hz, which is what triggers the
    // rate and channel mismatch refusal.
    auto room = floatAsset("room", 48'000, 1, 44'100, 0.01f);
    const auto other = learnAudioNoiseProfile(wholeSpan(room), none);
    // Learned from the first 4,096 frames of the same asset, so it matches the source's rate and
    // channels.
    const auto good = learnAudioNoiseProfile({ asset, 0, 4'096 }, none);
    auto shortProfile = good;
    // 2,047 frames is one below the 2,048-frame minimum that the noise profile learner enforces.
    shortProfile.frameCount = 2'047;
    auto badPower = good;
    badPower.power[3] = -1.0;
    auto badLevel = good;
    badLevel.rmsLevel = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const AudioNoiseProfile* profile;
        const char* result;
    };
    // nullptr is refused before any other profile check, since noise reduction is enabled.
    const Case cases[] = {
        { nullptr, "Learn a noise-only profile before reducing noise." },
        { &other, "Learn a noise profile with this audio's sample rate and channel count." },
        { &shortProfile, "The noise profile is incomplete or invalid." },
        { &badLevel, "The noise profile is incomplete or invalid." },
        { &badPower, "The noise profile contains invalid power values." },
        { &good, "accepted" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { (void)previewAudioCleanup(span, noise, 0, 4'800, c.profile, none); }),
                  c.result);
    // With noise reduction at 0 dB the step is inactive, so a null profile is accepted and nothing
    // changes.
    noise.noiseReductionDb = 0.0;
    EXPECT_FALSE(previewAudioCleanup(span, noise, 0, 4'800, nullptr, none).changed) << "0 dB is not active";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
