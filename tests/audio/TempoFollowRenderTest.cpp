/*
 * Exercises refreshTempoAudioClips, which re-renders tempo-following clips whose render no longer
 * matches the song, through whole-song scenarios checked against clip fields and the media folder.
 * Each test builds a song in memory, often through songWithFollowingTone, runs a refresh inside a
 * ScopedMediaFolder, then inspects the clip's asset, frame count and currency via
 * isTempoFollowRenderCurrent. Refusals and cancellations must leave the song equal to its copy and
 * no media file behind, so every check has to run before anything is written. Tick figures follow
 * the rule stated at the render-equals-original test: 3,840 ticks are two seconds at 120 BPM, so
 * 1,920 ticks per second against 48,000 frames per second.
 */
#include "audio/tempo/TempoFollowRender.h"

#include "audio/RenderTestMedia.h"
#include "audio/TempoFollowTestClips.h"
#include "audio/clips/AudioClipWindowEdits.h"
#include "audio/dsp/StretcherSignals.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowEdits.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Sample rate of every tone in this file, so one second is 48,000 frames.
constexpr std::uint32_t rate = 48'000;

// at() throws std::out_of_range for an index past the last clip, which fails the test instead of
// reading past the vector.
AudioClip& onlyClip(Song& song, std::size_t index = 0)
{
    return song.tracks.front().audioClips.at(index);
}

// One clip of a 440 Hz tone that plays `sourceFrames` frames over `lengthTicks` ticks.
Song songWithFollowingTone(std::uint64_t sourceFrames, std::int64_t lengthTicks, std::uint32_t channels = 1)
{
    auto song = songWithAudioTrack();
    // followingClip leaves the clip unrendered, so the first refresh must render it.
    song.tracks.front().audioClips.push_back(
        followingClip("c", toneAsset("tone", sourceFrames, channels, rate, 440.0), 0, lengthTicks));
    return song;
}

// Runs a refresh with the given cancel callback and returns the std::runtime_error text it throws,
// or "finished" when it returns normally, so a test compares the outcome as one string; other
// exception types still propagate.
std::string cancellation(Song& song, const std::function<bool()>& cancel)
{
    try
    {
        refreshTempoAudioClips(song, cancel);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "finished";
}

TEST(TempoFollowRender, RefreshMakesStaleClipsCurrentAndLeavesCurrentSongsAlone)
{
    ScopedMediaFolder media;
    auto song = songWithAudioTrack();
    auto clip = clipOf("c", toneAsset("tone", 48'000, 1, rate, 440.0));
    clip.name = "Vocal";
    song.tracks.front().audioClips.push_back(clip);
    setAudioClipMusicalLength(song, 0, "c", 3'840); // one second of audio over two
    ASSERT_TRUE(tempoAudioClipsNeedRefresh(song));

    refreshTempoAudioClips(song, {});
    const auto& rendered = onlyClip(song);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, rendered));
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(song));
    EXPECT_EQ(rendered.asset->name, "Vocal · Tempo render");
    // Two seconds at 48,000 Hz gives 96,000 frames, twice the 48,000-frame source.
    EXPECT_EQ(rendered.frameCount, 96'000u);
    // The clip keeps the asset it had before the refresh as its original source.
    EXPECT_EQ(rendered.tempoFollow->originalSource, clip.asset);

    // Nothing stale: the same song, the same asset objects, no media.
    const auto filesBefore = media.mediaFiles();
    // A full copy lets the next check compare every field of the song, not only the asset.
    const auto before = song;
    refreshTempoAudioClips(song, {});
    EXPECT_EQ(song, before);
    // Pointer equality proves the asset object itself was kept, not a new asset with equal
    // contents.
    EXPECT_EQ(onlyClip(song).asset, before.tracks.front().audioClips.front().asset);
    EXPECT_EQ(media.mediaFiles(), filesBefore);
}

TEST(TempoFollowRender, HalfTempoDoublesTheSoundAndKeepsItsPitch)
{
    ScopedMediaFolder media;
    // Four seconds recorded at 120 BPM (eight beats), played in a 60 BPM song.
    auto song = songWithFollowingTone(192'000, 7'680, 2);
    // A single 60 BPM point: the eight beats (7,680 ticks) now last eight seconds, 8 × 48,000 =
    // 384,000 frames.
    song.tempos = { tempoPoint(0, 60.0) };
    // Rendering an identical copy separately lets the checksum show that equal input gives equal
    // media.
    auto copy = song;
    refreshTempoAudioClips(song, {});
    refreshTempoAudioClips(copy, {});

    const auto& render = *onlyClip(song).asset;
    ASSERT_EQ(render.frameCount(), 384'000u);
    EXPECT_EQ(render.channels, 2u);
    EXPECT_EQ(render.checksum, onlyClip(copy).asset->checksum) << "equal input renders equal media";
    EXPECT_NE(render.checksum, "");

    for (std::uint32_t c = 0; c < 2; ++c)
    {
        const auto samples = channelOf(render, c);
        const double hz = measuredFrequency(samples, 48'000, 336'000, 440.0, rate);
        // Pitch error in cents, 1200·log2(hz/440), must stay under one; 441 Hz would already be
        // about 3.9 cents and fail.
        EXPECT_LT(std::abs(1200.0 * std::log2(hz / 440.0)), 1.0) << hz;

        // The envelope (peak over 480-frame steps) crosses half its steady level within one
        // stretcher interval (1,440 frames) of either end.
        std::vector<float> envelope;
        // Blocks that would run past the end are dropped, so a final partial block never counts.
        for (std::size_t t = 0; t + 480 <= samples.size(); t += 480)
            envelope.push_back(peakOf({ samples.begin() + static_cast<std::ptrdiff_t>(t),
                                        samples.begin() + static_cast<std::ptrdiff_t>(t + 480) }));
        // The middle block stands for the steady level, far from both fades.
        const float steady = envelope[envelope.size() / 2];
        const auto first =
            std::find_if(envelope.begin(), envelope.end(), [&](float e) { return e >= steady / 2; });
        const auto last =
            std::find_if(envelope.rbegin(), envelope.rend(), [&](float e) { return e >= steady / 2; });
        // Start frame of the first block that reaches half the steady level.
        const auto onset = (first - envelope.begin()) * 480;
        // rend() minus the reverse iterator counts blocks up to and including the last loud one,
        // giving that block's end frame; if the last loud block is index 799, this is 800 × 480 =
        // 384,000.
        const auto end = (envelope.rend() - last) * 480;
        // Sounding duration must match the 384,000-frame render within one stretcher interval of
        // 1,440 frames.
        EXPECT_NEAR(static_cast<double>(end - onset), 384'000.0, 1'440.0);
    }
}

TEST(TempoFollowRender, RenderThatWouldEqualTheOriginalPlaysTheOriginal)
{
    ScopedMediaFolder media;
    auto song = songWithAudioTrack();
    const auto original = toneAsset("tone", 200'000, 1, rate, 440.0);
    // The clip plays 96,000 frames (two seconds) from frame 24,000 of a 200,000-frame tone, so a
    // two-second musical length is a stretch ratio of exactly one.
    auto clip = clipOf("c", original, 0, 96'000);
    clip.sourceStartFrame = 24'000;
    song.tracks.front().audioClips.push_back(clip);
    setAudioClipMusicalLength(song, 0, "c", 3'840); // two seconds at 120 BPM: its own speed

    refreshTempoAudioClips(song, {});
    const auto& result = onlyClip(song);
    // Same asset pointer, same window and no media files: nothing was rendered, yet the clip
    // counts as current.
    EXPECT_EQ(result.asset, original);
    EXPECT_EQ(result.sourceStartFrame, 24'000u);
    EXPECT_EQ(result.frameCount, 96'000u);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, result));
    EXPECT_EQ(media.mediaFiles(), 0);
}

TEST(TempoFollowRender, RenderIsReusedByCropsAndByClipsOfTheSameWindow)
{
    ScopedMediaFolder media;
    auto song = songWithFollowingTone(200'000, 7'680); // over four seconds of audio in four seconds
    refreshTempoAudioClips(song, {});
    // Four seconds is 192,000 frames, above 65,536, which the assertion's message calls a
    // disk-backed render.
    const auto render = onlyClip(song).asset;
    ASSERT_GT(render->frameCount(), 65'536u) << "a disk-backed render";
    const auto files = media.mediaFiles();

    // Shortening at the end crops the existing render.
    trimAudioClipEdge(song, 0, "c", 5'760, false);
    ASSERT_TRUE(tempoAudioClipsNeedRefresh(song));
    refreshTempoAudioClips(song, {});
    EXPECT_EQ(onlyClip(song).asset, render);
    EXPECT_EQ(onlyClip(song).frameCount, 144'000u);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, onlyClip(song)));
    EXPECT_EQ(media.mediaFiles(), files);

    // Two stale clips of one original and one musical length under a constant tempo share one
    // render made in the same run.
    auto twins = songWithFollowingTone(100'000, 3'840);
    twins.tracks.front().audioClips.push_back(
        followingClip("d", onlyClip(twins).tempoFollow->originalSource, 7'680, 3'840));
    refreshTempoAudioClips(twins, {});
    // Pointer equality shows the second clip received the first clip's render, not a second render
    // with equal contents.
    EXPECT_EQ(onlyClip(twins, 0).asset, onlyClip(twins, 1).asset);
    EXPECT_FALSE(tempoAudioClipsNeedRefresh(twins));
}

TEST(TempoFollowRender, RefusesBeforeWritingAnyMedia)
{
    // Each case builds a song that a refresh must refuse, together with the exact refusal text.
    struct Case
    {
        const char* name;
        std::function<Song()> make;
        const char* refusal;
    };
    // Builds a lead and a linked member on another original in group "group", then lets a case
    // change one member field so the pair's timing disagrees.
    const auto linkedPair = [](const std::function<void(AudioClip&)>& change)
    {
        auto song = songWithFollowingTone(96'000, 7'680);
        onlyClip(song).tempoFollow->lengthTicks = 3'840; // the first half of the original
        auto member = onlyClip(song);
        member.id = "m";
        // A different original, stereo at 220 Hz, so the pair are distinct stems in one group.
        member.tempoFollow->originalSource = toneAsset("other", 96'000, 2, rate, 220.0);
        onlyClip(song).timingGroupId = "group";
        member.timingGroupId = "group";
        change(member);
        song.tracks.front().audioClips.push_back(member);
        return song;
    };
    // 81,600 frames are 1.7 s while 192 ticks are 0.1 s, a 17× speed-up past the 16× limit; 63
    // frames over 10 ticks (250 frames of time) stays within the limit, so only the frame minimum
    // trips.
    const Case cases[] = {
        { "17 times faster", [] { return songWithFollowingTone(81'600, 192); },
          "Tempo-follow stretch exceeds 16 times faster or slower than the source." },
        { "63 source frames", [] { return songWithFollowingTone(63, 10); },
          "Pitch-preserving tempo following needs at least 64 source frames." },
        { "linked stem with another offset",
          [&] { return linkedPair([](AudioClip& clip) { clip.tempoFollow->offsetTicks = 960; }); },
          "Linked stem timing differs. Unlink or realign these clips before processing." },
        { "linked stem with another source length",
          [&] { return linkedPair([](AudioClip& clip) { clip.tempoFollow->sourceLengthTicks = 8'000; }); },
          "Linked stem source timing differs." },
    };
    for (const auto& c : cases)
    {
        ScopedMediaFolder media;
        auto song = c.make();
        const auto before = song;
        // refusal() yields the thrown text, or "accepted" when the call returns, as the cleanup
        // tests show; song and media folder must then be untouched.
        EXPECT_EQ(refusal([&] { refreshTempoAudioClips(song, {}); }), c.refusal) << c.name;
        EXPECT_EQ(song, before) << c.name;
        EXPECT_EQ(media.mediaFiles(), 0) << c.name;
    }
}

TEST(TempoFollowRender, CancelLeavesTheSongAndNoMedia)
{
    struct Case
    {
        // Number of the cancel-callback call that first answers yes.
        int cancelAtCall;
        const char* text;
    };
    // The first question comes before the clip, the later ones between 256-frame blocks.
    for (const auto& c :
         { Case { 1, "Tempo-follow rendering cancelled." }, Case { 40, "Audio processing cancelled." } })
    {
        ScopedMediaFolder media;
        // 200,000 stereo frames over 9,000 ticks make a render long enough that call 40 lands
        // inside the processing.
        auto song = songWithFollowingTone(200'000, 9'000, 2);
        const auto before = song;
        int calls = 0;
        // The callback counts calls and answers yes from call cancelAtCall on; the count staying
        // at cancelAtCall shows rendering stops at the first yes.
        EXPECT_EQ(cancellation(song, [&] { return ++calls >= c.cancelAtCall; }), c.text);
        EXPECT_EQ(calls, c.cancelAtCall);
        EXPECT_EQ(song, before);
        EXPECT_EQ(media.mediaFiles(), 0);
    }
}

TEST(TempoFollowRender, LinkedStemsRenderTogetherAndStayAligned)
{
    ScopedMediaFolder media;
    // The same click at source frame 30,000 of a mono and a stereo stem, under a tempo ramp.
    const auto click = [](std::uint32_t, std::uint64_t t) { return t >= 30'000 && t < 30'008 ? 0.9f : 0.0f; };
    auto song = songWithAudioTrack();
    // Linear ramp from 90 BPM at tick 0 to 140 BPM at tick 15,360, so the stretch ratio changes
    // through the clip and any drift between the stems would show.
    song.tempos = { tempoPoint(0, 90.0, TempoCurve::linear), tempoPoint(15'360, 140.0) };
    auto lead = followingClip("lead", shapedAsset("a", 96'000, 1, rate, click), 0, 3'840);
    auto member = followingClip("member", shapedAsset("b", 96'000, 2, rate, click), 0, 3'840);
    lead.timingGroupId = member.timingGroupId = "drums";
    song.tracks.front().audioClips = { lead, member };

    refreshTempoAudioClips(song, {});
    const auto& a = onlyClip(song, 0);
    const auto& b = onlyClip(song, 1);
    // Separate assets are expected since the stems differ in channel count.
    ASSERT_NE(a.asset, b.asset);
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, a));
    EXPECT_TRUE(isTempoFollowRenderCurrent(song, b));
    EXPECT_EQ(a.frameCount, b.frameCount);
    // Index of the sample of largest magnitude; max_element keeps the earliest on ties.
    const auto loudest = [](const std::vector<float>& x)
    {
        return std::max_element(x.begin(), x.end(),
                                [](float p, float q) { return std::abs(p) < std::abs(q); }) -
               x.begin();
    };
    const auto at = loudest(channelOf(*a.asset, 0));
    EXPECT_EQ(loudest(channelOf(*b.asset, 0)), at);
    EXPECT_EQ(loudest(channelOf(*b.asset, 1)), at);
    // A silent render would put the maximum at index 0, so a positive index rules out two empty
    // renders agreeing by chance.
    EXPECT_GT(at, 0);
}

TEST(TempoFollowRender, ReversedRenderIsStoredForwards)
{
    ScopedMediaFolder media;
    // Sound only in the first fifth of the original; the clip plays it backwards, slower.
    const auto early = [](std::uint32_t, std::uint64_t t)
    { return t < 20'000 ? static_cast<float>(0.5 * std::sin(static_cast<double>(t) * 0.05)) : 0.0f; };
    auto song = songWithAudioTrack();
    auto clip = followingClip("c", shapedAsset("early", 100'000, 1, rate, early), 0, 5'760);
    clip.reversed = true;
    song.tracks.front().audioClips.push_back(clip);

    refreshTempoAudioClips(song, {});
    const auto& result = onlyClip(song);
    // 5,760 ticks are three seconds, 144,000 frames, a 1.44 stretch of the 100,000-frame original.
    ASSERT_EQ(result.frameCount, 144'000u);
    EXPECT_TRUE(result.reversed);
    EXPECT_EQ(result.sourceStartFrame, 0u);
    // Stored forwards, the sound keeps its place at the start: 20,000 × 1.44 = 28,800 frames, so
    // the first 28,000 are loud and everything after 32,000 is near silent.
    const auto samples = channelOf(*result.asset, 0);
    const std::vector<float> head(samples.begin(), samples.begin() + 28'000);
    const std::vector<float> tail(samples.begin() + 32'000, samples.end());
    EXPECT_GT(peakOf(head), 0.3f);
    EXPECT_LT(peakOf(tail), 0.05f);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
