/*
 * Tests the audio clip validation rules through validateAudioClips and validateAudioClip.
 * Project-wide limits are covered: clip count, unique ids, history size, distinct sources, media
 * and resident budgets, and warp markers. Per-clip field rules, tempo-follow block rules and
 * audioFramesToArrangementEnd are covered too. Each check goes through refusal, so a case compares
 * one string, "accepted" or the message. AudioClipValidationContext gathers sources across
 * successive validateAudioClip calls, which lets tests read source counts and byte totals
 * afterwards. Several cases show which check wins when a clip breaks more than one rule.
 */
#include "audio/clips/AudioClipRules.h"

#include "audio/AudioTestSongs.h"
#include "document/support/FakePCMSource.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Runs the whole-song validation and returns "accepted" or the refusal message.
std::string validate(const Song& song)
{
    return refusal([&] { validateAudioClips(song); });
}

// An asset backed by a FakePCMSource instead of resident samples. Its digest is built from the id,
// so equal ids give equal digests.
std::shared_ptr<AudioAsset> diskAsset(std::string id, std::uint64_t frames, std::uint32_t channels = 2)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = std::move(id);
    asset->sampleRate = 48'000;
    asset->channels = channels;
    asset->diskSource = std::make_shared<test::FakePCMSource>(frames, channels, true, "digest-" + asset->id);
    return asset;
}

// A tempo-following block over a whole original of `frames` frames mapped to one 4/4 bar.
AudioClipTempoFollow followBlock(std::shared_ptr<const AudioAsset> original, std::uint64_t frames)
{
    AudioClipTempoFollow block;
    block.originalSource = std::move(original);
    block.sourceFrameCount = frames;
    block.sourceLengthTicks = 3'840;
    block.lengthTicks = 3'840;
    block.renderedLengthTicks = 3'840;
    return block;
}

TEST(AudioClipRules, CountsAtMost4096PlacedClipsBeforeCheckingTheNextOne)
{
    auto song = songWithAudioTrack();
    const auto asset = floatAsset("a", 480);
    // Clips of 480 frames at ticks 0 to 4,095, so each is valid and in range.
    for (int i = 0; i < 4'096; ++i)
        song.tracks[0].audioClips.push_back(clipOf("clip-" + std::to_string(i), asset, i));
    EXPECT_EQ(validate(song), "accepted");

    // The 4,097th is refused by the count even though it is itself invalid in other ways.
    AudioClip broken;
    song.tracks[0].audioClips.push_back(broken);
    EXPECT_EQ(validate(song), "Project exceeds 4,096 audio clips.");
}

TEST(AudioClipRules, PlacedClipIdsAreUniqueAcrossTracksButHistoryMayRepeatThem)
{
    auto song = songWithAudioTrack();
    song.tracks.push_back(song.tracks[0]);
    song.tracks[1].id = "audio-2";
    const auto asset = floatAsset("a", 480);
    song.tracks[0].audioClips.push_back(clipOf("same", asset));
    song.tracks[1].audioClips.push_back(clipOf("same", asset));
    // The same id on two tracks is refused: uniqueness is checked across the song, not per track.
    EXPECT_EQ(validate(song), "Audio clip IDs must be unique and nonempty.");

    song.tracks[1].audioClips[0].id.clear();
    // An empty id is refused with the same message as a duplicate.
    EXPECT_EQ(validate(song), "Audio clip IDs must be unique and nonempty.");

    song.tracks[1].audioClips.clear();
    AudioSourceClip snapshot;
    snapshot.id = "same";
    snapshot.asset = asset;
    snapshot.frameCount = 480;
    snapshot.gain = 1.0f;
    // Two snapshots with the placed clip's own id are accepted, so history ids are excluded from
    // the uniqueness rule.
    song.tracks[0].audioClips[0].sourceHistory.push_back({ "Normalize", { snapshot, snapshot } });
    EXPECT_EQ(validate(song), "accepted");
}

TEST(AudioClipRules, BoundsTheProcessingHistory)
{
    auto song = songWithAudioTrack();
    const auto asset = floatAsset("a", 480);
    auto clip = clipOf("c", asset);
    AudioSourceClip snapshot;
    snapshot.id = "old";
    snapshot.asset = asset;
    snapshot.frameCount = 480;
    snapshot.gain = 1.0f;
    // Eight entries is the limit; the ninth, added below, is refused.
    clip.sourceHistory.assign(8, AudioSourceHistoryEntry { "Normalize", { snapshot } });
    song.tracks[0].audioClips.push_back(clip);
    EXPECT_EQ(validate(song), "accepted");

    song.tracks[0].audioClips[0].sourceHistory.push_back({ "Normalize", { snapshot } });
    EXPECT_EQ(validate(song), "An audio clip may retain at most8 processing revisions.");

    struct Case
    {
        AudioSourceHistoryEntry entry;
        const char* message;
    };
    // An entry needs a processing name and between 1 and 256 snapshots.
    const Case cases[] = {
        { { "", { snapshot } }, "Invalid audio processing history entry." },
        { { "Normalize", {} }, "Invalid audio processing history entry." },
        { { "Normalize", std::vector<AudioSourceClip>(257, snapshot) },
          "Invalid audio processing history entry." },
        { { "Normalize", std::vector<AudioSourceClip>(256, snapshot) }, "accepted" },
    };
    for (const auto& c : cases)
    {
        // Replaces the whole history with one entry so each case is judged alone.
        song.tracks[0].audioClips[0].sourceHistory = { c.entry };
        EXPECT_EQ(validate(song), c.message);
    }

    // 16 clips x 256 snapshots = 4,096 in the song; one more is refused.
    song.tracks[0].audioClips.clear();
    // 16 holders at 256 snapshots each fill the 4,096 project-wide snapshot allowance exactly.
    for (int i = 0; i < 16; ++i)
    {
        auto holder = clipOf("c" + std::to_string(i), asset);
        holder.sourceHistory = { { "Normalize", std::vector<AudioSourceClip>(256, snapshot) } };
        song.tracks[0].audioClips.push_back(holder);
    }
    EXPECT_EQ(validate(song), "accepted");
    song.tracks[0].audioClips.back().sourceHistory.push_back({ "Normalize", { snapshot } });
    EXPECT_EQ(validate(song), "Project processing history exceeds4,096 source snapshots.");
}

TEST(AudioClipRules, TrackKindsAndWhatEachKindMayHold)
{
    auto song = songWithAudioTrack();
    const auto asset = floatAsset("a", 480);

    // Kind 0 and 1 are tested below. Kind 2 is refused before any content rule is checked.
    song.tracks[0].trackKind = 2;
    EXPECT_EQ(validate(song), "Unknown track kind.");

    song.tracks[0].trackKind = 0;
    song.tracks[0].audioClips.push_back(clipOf("c", asset));
    // A kind-0 track may not hold audio clips.
    EXPECT_EQ(validate(song), "MIDI tracks cannot contain audio clips.");

    song.tracks[0].trackKind = 1;
    EXPECT_EQ(validate(song), "accepted");
    // A kind-1 track with one note, or with an instrument set, is refused with the same message.
    song.tracks[0].notes.emplace_back();
    EXPECT_EQ(validate(song),
              "Audio tracks cannot contain MIDI performance, MIDI phrases or a synthesizer instrument.");
    song.tracks[0].notes.clear();
    song.tracks[0].instrument.emplace();
    EXPECT_EQ(validate(song),
              "Audio tracks cannot contain MIDI performance, MIDI phrases or a synthesizer instrument.");
}

TEST(AudioClipRules, PerClipFieldRules)
{
    const auto asset = floatAsset("a", 48'000);
    struct Case
    {
        const char* name;
        void (*change)(AudioClip&);
        const char* message;
    };
    // Each case changes one field of a valid one-second clip at tick 0 in a 16 s song.
    const Case cases[] = {
        { "valid", [](AudioClip&) {}, "accepted" },
        { "linked timing", [](AudioClip& c) { c.timingGroupId = "g"; },
          "Linked audio timing requires Follow tempo." },
        { "anchor NaN", [](AudioClip& c) { c.audioTiming = std::nan(""); },
          "An absolute audio reference must have a finite time and fixed duration." },
        { "anchor negative", [](AudioClip& c) { c.audioTiming = -0.5; },
          "An absolute audio reference must have a finite time and fixed duration." },
        { "colour", [](AudioClip& c) { c.color = 0x1000000; },
          "Audio clip color must be a24-bit RGB value." },
        { "fade curve", [](AudioClip& c) { c.fadeOutCurve = 4; }, "Unknown audio fade curve." },
        { "negative fade curve", [](AudioClip& c) { c.fadeInCurve = -1; }, "Unknown audio fade curve." },
        { "no source", [](AudioClip& c) { c.asset = nullptr; },
          "An audio clip is missing its embedded source." },
        { "negative start", [](AudioClip& c) { c.start = -1; },
          "Audio clip positions must not be negative." },
        { "trim start", [](AudioClip& c) { c.sourceStartFrame = 48'000; },
          "Audio clip trim is outside its source frames." },
        { "no frames", [](AudioClip& c) { c.frameCount = 0; },
          "Audio clip trim is outside its source frames." },
        { "trim end", [](AudioClip& c) { c.sourceStartFrame = 1; },
          "Audio clip trim is outside its source frames." },
        { "gain", [](AudioClip& c) { c.gain = 2.0001f; }, "Audio clip gain must be between0 and2." },
        { "gain 2", [](AudioClip& c) { c.gain = 2.0f; }, "accepted" },
        { "gain NaN", [](AudioClip& c) { c.gain = std::nanf(""); },
          "Audio clip gain must be between0 and2." },
        { "fade = duration", [](AudioClip& c) { c.fadeInSeconds = c.fadeOutSeconds = 1.0; }, "accepted" },
        { "fade too long", [](AudioClip& c) { c.fadeOutSeconds = 1.0000001; },
          "Each audio fade must fit the clip duration. Shorten the fades before trimming." },
        { "negative fade", [](AudioClip& c) { c.fadeInSeconds = -0.1; },
          "Each audio fade must fit the clip duration. Shorten the fades before trimming." },
        { "subnormal fade", [](AudioClip& c) { c.fadeInSeconds = 1e-310; },
          "Audio fade durations are too small to save reliably. Use zero to disable a fade." },
        { "subnormal fade-out",
          [](AudioClip& c) { c.fadeOutSeconds = std::numeric_limits<double>::denorm_min(); },
          "Audio fade durations are too small to save reliably. Use zero to disable a fade." },
        { "bad text", [](AudioClip& c) { c.groupId = "\xC0\x80"; },
          "Audio names/IDs must contain valid UTF-8." },
        { "start at end", [](AudioClip& c) { c.start = 30'720; },
          "Audio clip must start inside the arrangement." },
        // 8 bars at 120 BPM are 16 s; a 1 s clip fits from 15 s (tick 28,800) but not later.
        { "ends at the end", [](AudioClip& c) { c.start = 28'800; }, "accepted" },
        { "ends past the end", [](AudioClip& c) { c.start = 28'801; },
          "Audio clip extends past the arrangement. Trim it or extend the arrangement." },
        { "anchored at end", [](AudioClip& c) { c.audioTiming = 15.0; }, "accepted" },
        { "anchored past end", [](AudioClip& c) { c.audioTiming = 15.01; },
          "Audio clip extends past the arrangement. Trim it or extend the arrangement." },
    };
    for (const auto& c : cases)
    {
        auto song = songWithAudioTrack();
        auto clip = clipOf("c", asset);
        c.change(clip);
        song.tracks[0].audioClips.push_back(clip);
        EXPECT_EQ(validate(song), c.message) << c.name;
    }
}

TEST(AudioClipRules, HistorySnapshotsKeepTheirOwnRulesButNotTheArrangement)
{
    const auto song = songWithAudioTrack();
    const auto asset = floatAsset("a", 48'000);
    AudioSourceClip snapshot;
    snapshot.id = "s";
    snapshot.asset = asset;
    snapshot.frameCount = 48'000;
    snapshot.gain = 1.0f;

    const auto check = [&](const AudioSourceClip& clip)
    {
        // A fresh context per check, so earlier snapshots leave no counted sources behind.
        AudioClipValidationContext context(song);
        return refusal([&] { validateAudioClip(context, clip, AudioClipRole::historySource); });
    };
    snapshot.audioTiming = 7'200.0;
    // 7,200 s is accepted although it lies far past the 16 s song, because the arrangement is not
    // checked for history snapshots. 7,200.5 is refused, so an upper bound lies between those two
    // values.
    EXPECT_EQ(check(snapshot), "accepted");
    snapshot.audioTiming = 7'200.5;
    EXPECT_EQ(check(snapshot), "An absolute audio reference must have a finite time and fixed duration.");
    snapshot.audioTiming.reset();
    snapshot.start = 1'000'000;
    // A start far past the song is accepted for a snapshot.
    EXPECT_EQ(check(snapshot), "accepted");
    snapshot.id.clear();
    // An empty snapshot id gets its own message.
    EXPECT_EQ(check(snapshot), "Audio clip identities must not be empty.");
}

TEST(AudioClipRules, SharedSourcesCountOnceAndConflictingIdsAreRefused)
{
    auto song = songWithAudioTrack();
    // Two separate but equal objects under one id count as one source.
    song.tracks[0].audioClips.push_back(clipOf("c1", floatAsset("a", 480)));
    // Separate objects with equal id and contents count as one source.
    song.tracks[0].audioClips.push_back(clipOf("c2", floatAsset("a", 480)));
    EXPECT_EQ(validate(song), "accepted");

    AudioClipValidationContext context(song);
    for (const auto& clip : song.tracks[0].audioClips)
        validateAudioClip(context, clip, AudioClipRole::placed);
    EXPECT_EQ(context.sources.sourceCount(), 1u);
    // 480 mono float frames at 4 bytes each is 1,920 bytes, counted once in both totals.
    EXPECT_EQ(context.sources.sampleDataBytes(), 480u * 4);
    EXPECT_EQ(context.sources.residentSampleBytes(), 480u * 4);

    // Same id, different sample value: refused as a conflict instead of being counted as a second
    // source.
    song.tracks[0].audioClips[1].asset = floatAsset("a", 480, 1, 48'000, 0.5f);
    EXPECT_EQ(validate(song), "Audio sources have conflicting IDs.");
}

TEST(AudioClipRules, AtMost256DistinctSources)
{
    auto song = songWithAudioTrack();
    // 256 sources with distinct ids, each used by one clip, is the limit.
    for (int i = 0; i < 256; ++i)
        song.tracks[0].audioClips.push_back(
            clipOf("c" + std::to_string(i), floatAsset("a" + std::to_string(i), 4)));
    EXPECT_EQ(validate(song), "accepted");
    song.tracks[0].audioClips.push_back(clipOf("last", floatAsset("another", 4)));
    EXPECT_EQ(validate(song),
              "Project exceeds256 embedded audio sources, including history and tempo originals.");
}

TEST(AudioClipRules, ProjectMediaBudgetDependsOnTheBarCountOnly)
{
    // 10,485,760 stereo float frames are exactly 80 MiB.
    auto song = songWithAudioTrack();
    // 10,485,760 frames × 2 channels × 4 bytes = 83,886,080 bytes = 80 MiB, while the clip plays
    // only 480 frames. The whole retained source counts.
    song.tracks[0].audioClips.push_back(clipOf("c1", diskAsset("big", 10'485'760), 0, 480));
    song.tracks[0].audioClips.push_back(clipOf("c2", diskAsset("small", 1), 0, 1));

    // Same 30,720-tick length, but set by explicitEndTick with zero bars.
    song.arrangementBars = 0;
    song.explicitEndTick = 30'720;
    // With zero bars, 80 MiB plus one more frame exceeds the budget.
    EXPECT_EQ(validate(song), "Retained audio exceeds the project media budget.");
    song.tracks[0].audioClips.pop_back();
    EXPECT_EQ(validate(song), "accepted");

    song.tracks[0].audioClips.push_back(clipOf("c2", diskAsset("small", 1), 0, 1));
    // The same two sources are accepted with 8 bars, so the budget comes from the bar count and
    // not the end tick.
    song.arrangementBars = 8;
    song.explicitEndTick = 0;
    EXPECT_EQ(validate(song), "accepted");
}

TEST(AudioClipRules, ResidentAudioOfAllSourcesStaysWithin128MiB)
{
    // Two 16-bit sources of 64 MiB each fill the resident allowance exactly.
    auto song = songWithAudioTrack();
    // 33,554,432 frames at 2 bytes each is 67,108,864 bytes, so two of them reach 128 MiB.
    song.tracks[0].audioClips.push_back(clipOf("c1", pcm16Asset("a", 33'554'432), 0, 480));
    song.tracks[0].audioClips.push_back(clipOf("c2", pcm16Asset("b", 33'554'432), 0, 480));
    EXPECT_EQ(validate(song), "accepted");

    // One float frame more pushes resident audio over the allowance.
    song.tracks[0].audioClips.push_back(clipOf("c3", floatAsset("c", 1), 0, 1));
    EXPECT_EQ(
        validate(song),
        "Retained resident clip audio exceeds 128 MiB. Use disk-backed sources for larger arrangements.");

    // Disk-backed audio does not count toward the resident allowance.
    song.tracks[0].audioClips[2].asset = diskAsset("c", 1);
    EXPECT_EQ(validate(song), "accepted");
}

TEST(AudioClipRules, TempoFollowingClipsAreTimedByTheirMusicalLength)
{
    // A one-bar (2 s) clip whose rendered source is only 1 s long.
    auto song = songWithAudioTrack();
    const auto original = floatAsset("original", 96'000);
    auto clip = clipOf("c", floatAsset("render", 48'000));
    // The render holds 48,000 frames (1 s), while the block spans 3,840 ticks (2 s).
    clip.tempoFollow = followBlock(original, 96'000);
    clip.fadeInSeconds = 2.0;
    song.tracks[0].audioClips.push_back(clip);
    // A 2 s fade fits because a following clip's duration comes from its musical length.
    EXPECT_EQ(validate(song), "accepted");

    // As a history snapshot the same clip is held to its 1 s of frames.
    AudioSourceClip snapshot;
    snapshot.id = clip.id;
    snapshot.asset = clip.asset;
    snapshot.frameCount = clip.frameCount;
    snapshot.tempoFollow = clip.tempoFollow;
    snapshot.fadeInSeconds = 2.0;
    snapshot.gain = 1.0f;
    song.tracks[0].audioClips[0].sourceHistory.push_back({ "Consolidate", { snapshot } });
    // The same data as a snapshot is timed by its 48,000 frames, so the 2 s fade no longer fits.
    EXPECT_EQ(validate(song),
              "Each audio fade must fit the clip duration. Shorten the fades before trimming.");
    song.tracks[0].audioClips[0].sourceHistory.clear();

    // The musical length must fit the arrangement even though the rendered frames would.
    song.tracks[0].audioClips[0].fadeInSeconds = 0.0;
    // Starting 3,839 ticks before the end leaves the 3,840-tick length one tick past it.
    song.tracks[0].audioClips[0].start = 30'720 - 3'839;
    EXPECT_EQ(validate(song),
              "Tempo-follow clip extends past the arrangement. Trim it or extend the arrangement.");
    song.tracks[0].audioClips[0].start = 30'720 - 3'840;
    EXPECT_EQ(validate(song), "accepted");

    // An anchored clip cannot follow tempo.
    song.tracks[0].audioClips[0].audioTiming = 1.0;
    // Setting audioTiming on a following clip is refused with the anchor message.
    EXPECT_EQ(validate(song), "An absolute audio reference must have a finite time and fixed duration.");
}

TEST(AudioClipRules, TempoFollowBlockRules)
{
    const auto original = floatAsset("original", 96'000);
    struct Case
    {
        const char* name;
        void (*change)(AudioClipTempoFollow&);
        const char* message;
    };
    // Each case changes one field of the valid block from followBlock.
    const Case cases[] = {
        { "valid", [](AudioClipTempoFollow&) {}, "accepted" },
        { "no original", [](AudioClipTempoFollow& b) { b.originalSource = nullptr; },
          "An audio clip is missing its retained source." },
        { "downbeat", [](AudioClipTempoFollow& b) { b.warpDownbeat = 3'841; },
          "The downbeat must fit the original musical source range." },
        { "window", [](AudioClipTempoFollow& b) { b.sourceFrameCount = 96'001; },
          "Tempo-follow original source window is outside its retained media." },
        { "rendered length", [](AudioClipTempoFollow& b) { b.renderedLengthTicks = -1; },
          "Invalid rendered tempo source range." },
        { "rendered offset",
          [](AudioClipTempoFollow& b) { b.renderedOffsetTicks = (std::int64_t { 1 } << 40) + 1; },
          "Invalid rendered tempo source range." },
        { "plan",
          [](AudioClipTempoFollow& b) {
              // Anchors run from tick 0, frame 0 to the clip's 3,840-tick length at the render's
              // 48,000 frames.
              b.tempoAnchors = { { 0, 0 }, { 3'840, 48'000 } };
          },
          "accepted" },
        { "plan of one",
          [](AudioClipTempoFollow& b) {
              // A single anchor cannot mark both ends.
              b.tempoAnchors = { { 0, 0 } };
          },
          "Invalid tempo-follow render endpoints." },
        { "plan start",
          [](AudioClipTempoFollow& b) {
              // A first anchor at frame 1 instead of frame 0 is refused.
              b.tempoAnchors = { { 0, 1 }, { 3'840, 48'000 } };
          },
          "Invalid tempo-follow render endpoints." },
        { "plan end tick",
          [](AudioClipTempoFollow& b) {
              // The last anchor's tick must be the 3,840-tick length; 3,841 is refused.
              b.tempoAnchors = { { 0, 0 }, { 3'841, 48'000 } };
          },
          "Invalid tempo-follow render endpoints." },
        { "plan end frame",
          [](AudioClipTempoFollow& b) {
              b.tempoAnchors = { { 0, 0 }, { 3'840, 0 } };
          },
          "Invalid tempo-follow render endpoints." },
        { "plan ticks",
          [](AudioClipTempoFollow& b) {
              // Two anchors at tick 0 are refused, so anchor ticks must increase.
              b.tempoAnchors = { { 0, 0 }, { 0, 5 }, { 3'840, 48'000 } };
          },
          "Invalid tempo-follow render anchors." },
        { "plan frames",
          [](AudioClipTempoFollow& b) {
              // Frame 400 after 500 is refused, so frames may not go backwards.
              b.tempoAnchors = { { 0, 0 }, { 10, 500 }, { 20, 400 }, { 3'840, 48'000 } };
          },
          "Invalid tempo-follow render anchors." },
        { "plan too far",
          [](AudioClipTempoFollow& b) {
              // One frame past 7,210 s at 48 kHz is refused as an anchor error, not an endpoint
              // error, although the end frame also differs from the render's length.
              b.tempoAnchors = { { 0, 0 }, { 3'840, 48'000ull * 7'210 + 1 } };
          },
          "Invalid tempo-follow render anchors." },
        { "plan too long", [](AudioClipTempoFollow& b) { b.tempoAnchors.assign(262'147, TempoAnchor {}); },
          "Too many retained tempo-follow anchors." },
    };
    for (const auto& c : cases)
    {
        auto song = songWithAudioTrack();
        auto clip = clipOf("c", floatAsset("render", 48'000));
        clip.tempoFollow = followBlock(original, 96'000);
        c.change(*clip.tempoFollow);
        song.tracks[0].audioClips.push_back(clip);
        EXPECT_EQ(validate(song), c.message) << c.name;
    }
}

TEST(AudioClipRules, RetainedWarpMarkersAreBoundedAcrossTheSong)
{
    // 8 clips with 131,072 markers in each of their two lists hold exactly 2,097,152.
    auto song = songWithAudioTrack(64);
    const auto original = floatAsset("original", 200'000);
    auto block = followBlock(original, 131'071);
    block.sourceLengthTicks = 131'071;
    // Marker m sits at tick m and frame m, so the last one lands on the 131,071 frame and tick
    // limits of the block.
    for (std::int64_t m = 0; m < 131'072; ++m)
        block.warpMarkers.push_back({ "m" + std::to_string(m), static_cast<std::uint64_t>(m), m, false });
    block.renderedWarpMarkers = block.warpMarkers;
    for (std::int64_t i = 0; i < 8; ++i)
    {
        auto clip = clipOf("c" + std::to_string(i), floatAsset("render", 48'000), i * 15'360);
        clip.tempoFollow = block;
        song.tracks[0].audioClips.push_back(clip);
    }
    EXPECT_EQ(validate(song), "accepted");

    auto extra = clipOf("extra", floatAsset("render", 48'000), 8 * 15'360);
    extra.tempoFollow = followBlock(original, 96'000);
    // Two more rendered markers take the song past its 2,097,152-marker total.
    extra.tempoFollow->renderedWarpMarkers = { { "a", 0, 0, true }, { "b", 10, 10, true } };
    song.tracks[0].audioClips.push_back(extra);
    EXPECT_EQ(validate(song), "Project has too many retained warp markers.");
}

TEST(AudioClipRules, FramesToTheArrangementEnd)
{
    const auto song = songWithAudioTrack(); // 16 s
    // 16 s × 48,000 = 768,000 frames.
    EXPECT_EQ(audioFramesToArrangementEnd(song, 0, 48'000), 768'000u);
    EXPECT_EQ(audioFramesToArrangementEnd(song, 30'720, 48'000), 0u);
    // 1/1920 s at 44,100 Hz is 22.96875 frames, rounded up.
    EXPECT_EQ(audioFramesToArrangementEnd(song, 30'719, 44'100), 23u);
    // A tick before the start, a tick past the end, and sample rates just outside 8,000 and
    // 192,000 Hz are each refused.
    for (const auto& [tick, rate] : { std::pair<std::int64_t, std::uint32_t> { -1, 48'000 },
                                      { 30'721, 48'000 },
                                      { 0, 7'999 },
                                      { 0, 192'001 } })
        EXPECT_EQ(refusal([&] { (void)audioFramesToArrangementEnd(song, tick, rate); }),
                  "Choose an audio frame range inside the arrangement.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
