/*
 * Exercises makeBrowserLoopPreview and the preview's render. It checks the request limits and the
 * 64 MiB decode cap, and confirms the decoded bytes are held against the memory render budget
 * while any shared owner lives. It also covers cancel and invalid samples, and keeping the loop's
 * beats in step with a TempoTimeline. Resynchronisation is counted on jumps, anchor changes and
 * tempo changes at the playhead. Output goes silent outside stretch ratios 1/16 to 16; the
 * remaining tests cover the gain clamp, mono duplication and a render that neither allocates nor
 * frees. The helpers build silent loops, probe the budget and locate peaks and energy in rendered
 * output.
 */
#include "audio/preview/BrowserLoopPreview.h"

#include "audio/preview/PreviewTestSignals.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/AllocationProbe.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// Expected messages, shared by several tests and compared as whole strings.
constexpr const char* badRequest = "Choose a nonempty mono or stereo loop and a positive musical length.";
constexpr const char* tooLong = "Sync preview supports loops up to 64 MiB of decoded audio. Trim a longer "
                                "recording before auditioning it as a loop.";
constexpr const char* cancelled = "Loop preview cancelled.";

// All-zero interleaved samples, frames × channels floats at the given source rate.
std::shared_ptr<AudioAsset> silentLoop(std::uint64_t frames, std::uint32_t channels = 1,
                                       std::uint32_t rate = 48'000)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = rate;
    asset->channels = channels;
    asset->floatSamples.assign(static_cast<std::size_t>(frames * channels), 0.0f);
    return asset;
}

// Reserving the whole limit succeeds only if nothing else holds any of it. The probe's reservation
// is dropped on return, leaving the budget as it found it, and a throw counts as not free.
bool fullRenderBudgetIsFree()
{
    try
    {
        auto reservation = reserveMemoryRender(memoryRenderLimit);
        return reservation != nullptr;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The frame of the largest magnitude in [from, to).
std::size_t peakFrame(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    // Compares magnitudes so negative peaks count. The result indexes the whole vector, not an
    // offset from `from`.
    const auto it = std::max_element(x.begin() + static_cast<std::ptrdiff_t>(from),
                                     x.begin() + static_cast<std::ptrdiff_t>(to),
                                     [](float a, float b) { return std::abs(a) < std::abs(b); });
    return static_cast<std::size_t>(it - x.begin());
}

// The energy-weighted mean frame of [from, to).
double energyCentroid(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double weighted = 0.0;
    double total = 0.0;
    for (std::size_t i = from; i < to; ++i)
    {
        const double e = static_cast<double>(x[i]) * x[i];
        weighted += e * static_cast<double>(i);
        total += e;
    }
    // Returns −1 for a silent range, which fails any check expecting a positive frame.
    return total > 0.0 ? weighted / total : -1.0;
}

float peakOf(const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::abs(v));
    return peak;
}

// Boundary cases: 64 frames is the shortest loop; beats must be positive, finite and at most
// 120,000; the output rate lies in [8,000, 192,000]; only one or two channels; a source rate of
// 7,999 is refused.
TEST(BrowserLoopPreview, RefusesRequestsOutsideItsLimits)
{
    const auto build = [](const std::shared_ptr<AudioAsset>& asset, double rate, double beats)
    { return [=] { (void)makeBrowserLoopPreview(*asset, rate, beats, {}); }; };
    const auto shortLoop = silentLoop(63);
    const auto smallest = silentLoop(64);
    const auto threeChannels = silentLoop(64, 3);
    const auto slowSource = silentLoop(64, 1, 7'999);
    struct Case
    {
        const char* what;
        std::function<void()> action;
        std::string expected;
    };
    const Case cases[] = {
        { "63 frames", build(shortLoop, previewRate, 4.0), badRequest },
        { "64 frames", build(smallest, previewRate, 4.0), "accepted" },
        { "no beats", build(smallest, previewRate, 0.0), badRequest },
        { "negative beats", build(smallest, previewRate, -1.0), badRequest },
        { "NaN beats", build(smallest, previewRate, std::nan("")), badRequest },
        { "most beats", build(smallest, previewRate, 120'000.0), "accepted" },
        { "too many beats", build(smallest, previewRate, 120'000.5), badRequest },
        { "output rate too low", build(smallest, 7'999.9, 4.0), badRequest },
        { "output rate too high", build(smallest, 192'000.1, 4.0), badRequest },
        { "lowest output rate", build(smallest, 8'000.0, 4.0), "accepted" },
        { "highest output rate", build(smallest, 192'000.0, 4.0), "accepted" },
        { "three channels", build(threeChannels, previewRate, 4.0), badRequest },
        { "source rate too low", build(slowSource, previewRate, 4.0), badRequest },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.action), c.expected) << c.what;
    // Neither refused nor accepted-then-dropped previews keep any reservation.
    EXPECT_TRUE(fullRenderBudgetIsFree());
}

TEST(BrowserLoopPreview, AcceptsLoopsUpTo64MiBOfDecodedAudio)
{
    struct Case
    {
        std::uint32_t channels;
        std::uint64_t frames;
        std::string expected;
    };
    // 64 MiB is 67,108,864 bytes of 4-byte floats: 8,388,608 stereo frames or 16,777,216 mono
    // frames; one frame more is refused.
    const Case cases[] = {
        { 2, 8'388'608, "accepted" },
        { 2, 8'388'609, tooLong },
        { 1, 16'777'216, "accepted" },
        { 1, 16'777'217, tooLong },
    };
    for (const auto& c : cases)
    {
        const auto asset = silentLoop(c.frames, c.channels);
        EXPECT_EQ(failure([&] { (void)makeBrowserLoopPreview(*asset, previewRate, 4.0, {}); }), c.expected)
            << c.channels << " channels, " << c.frames << " frames";
    }
    EXPECT_TRUE(fullRenderBudgetIsFree());
}

TEST(BrowserLoopPreview, HoldsItsDecodedBytesAgainstTheRenderBudgetUntilTheLastOwnerGoes)
{
    // 100,000 stereo frames × 2 × 4 bytes = 800,000 bytes held, so exactly that much less than the
    // limit is still reservable and one byte more throws.
    const auto asset = silentLoop(100'000, 2);
    auto preview = makeBrowserLoopPreview(*asset, previewRate, 4.0, {});
    auto engineCopy = preview;
    EXPECT_FALSE(fullRenderBudgetIsFree());
    // The returned reservation is a temporary, released at the end of the statement.
    EXPECT_NE(reserveMemoryRender(memoryRenderLimit - 800'000), nullptr);
    EXPECT_THROW((void)reserveMemoryRender(memoryRenderLimit - 799'999), std::runtime_error);
    // Dropping one owner keeps the bytes held; only the last owner going frees them.
    preview.reset();
    EXPECT_FALSE(fullRenderBudgetIsFree());
    engineCopy.reset();
    EXPECT_TRUE(fullRenderBudgetIsFree());
}

TEST(BrowserLoopPreview, CancelAndInvalidSamplesLeaveNothingReserved)
{
    const auto invalidBuild = silentLoop(63);
    EXPECT_EQ(
        failure([&] { (void)makeBrowserLoopPreview(*invalidBuild, previewRate, 0.0, [] { return true; }); }),
        cancelled)
        << "the cancel query is asked before the request is checked";

    // Three chunks of decoding: the query is asked at the start, before each chunk and after priming.
    const auto asset = silentLoop(150'000);
    // A cancel answered on any of the five queries ends the build with the cancel message and
    // frees its reservation.
    for (int answerAt = 1; answerAt <= 5; ++answerAt)
    {
        int calls = 0;
        const auto query = [&] { return ++calls == answerAt; };
        EXPECT_EQ(failure([&] { (void)makeBrowserLoopPreview(*asset, previewRate, 4.0, query); }), cancelled)
            << "query answering true on call " << answerAt;
        EXPECT_TRUE(fullRenderBudgetIsFree());
    }

    for (const float bad : { std::nanf(""), std::numeric_limits<float>::infinity() })
    {
        const auto broken = silentLoop(1'000, 2);
        // Interleaved index 1,501 is the right channel of frame 750.
        broken->floatSamples[1'501] = bad;
        EXPECT_EQ(refusal([&] { (void)makeBrowserLoopPreview(*broken, previewRate, 4.0, {}); }),
                  "The loop contains invalid audio samples.");
        EXPECT_TRUE(fullRenderBudgetIsFree());
    }
}

// A 2-s loop of 4 beats is its own tempo at 120 BPM: the impulse on its first frame sounds every
// 2 s from the anchor, whether the transport plays or the loop runs at the playhead tempo.
TEST(BrowserLoopPreview, AtTheLoopsOwnTempoTheFirstFrameSoundsEveryLoopLength)
{
    const auto timeline = steadyTempo(120.0);
    for (const bool following : { true, false })
    {
        auto preview = makeBrowserLoopPreview(*impulseLoop(), previewRate, 4.0, {});
        const auto out = renderBlocks(*preview, timeline, 500, 0, following);
        for (const std::size_t expected : { 0u, 96'000u, 192'000u })
        {
            // Searches ±1,000 frames around each expected pass, clamped at the output start.
            const auto from = expected < 1'000 ? 0 : expected - 1'000;
            const auto found = peakFrame(out.left, from, expected + 1'000);
            EXPECT_NEAR(static_cast<double>(found), static_cast<double>(expected), 2.0)
                << (following ? "following" : "stopped");
            EXPECT_GT(std::abs(out.left[found]), 0.35f);
        }
        // Only the first block synchronises; later consecutive blocks continue.
        EXPECT_EQ(preview->resynchronisationCount(), 1u) << "consecutive calls continue";
    }
}

TEST(BrowserLoopPreview, AJumpOfTheSongPositionResynchronisesOnceAtTheAnchorsPhase)
{
    const auto timeline = steadyTempo(120.0);
    auto preview = makeBrowserLoopPreview(*impulseLoop(), previewRate, 4.0, {});
    (void)renderBlocks(*preview, timeline, 20);
    ASSERT_EQ(preview->resynchronisationCount(), 1u);

    // 30,000 frames into the third pass of a loop anchored one beat (960 ticks, 24,000 frames) in.
    const std::int64_t jump = 24'000 + 2 * 96'000 + 30'000;
    const auto out = renderBlocks(*preview, timeline, 400, jump, true, 960.0);
    EXPECT_EQ(preview->resynchronisationCount(), 2u);
    // Starting the search at 1,000 skips the first frames of the jumped block.
    const auto found = peakFrame(out.left, 1'000, out.left.size());
    EXPECT_NEAR(static_cast<double>(found), 66'000.0, 2.0);
    EXPECT_NEAR(static_cast<double>(peakFrame(out.left, found + 1'000, out.left.size())), 66'000.0 + 96'000.0,
                2.0);
}

TEST(BrowserLoopPreview, AtHalfTheLoopsTempoKeepsThePitchAndDoublesTheLoopLength)
{
    const auto timeline = steadyTempo(60.0);

    auto tone = makeBrowserLoopPreview(*toneLoop(), previewRate, 4.0, {});
    const auto toneOut = renderBlocks(*tone, timeline, 400);
    // Upward zero crossings (interpolated) over 3 s, after the first second.
    std::vector<double> crossings;
    // Linear interpolation between the samples around each crossing: i − 1 + a / (a − b).
    for (std::size_t i = 48'000; i < 192'000; ++i)
        if (toneOut.left[i - 1] < 0.0f && toneOut.left[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) +
                                toneOut.left[i - 1] / (toneOut.left[i - 1] - toneOut.left[i]));
    ASSERT_GT(crossings.size(), 1'000u);
    // Frequency is crossings per second: previewRate × (count − 1) / distance between first and
    // last crossing, checked within one cent of 440 Hz.
    const double hz =
        previewRate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_LT(std::abs(1'200.0 * std::log2(hz / 440.0)), 1.0) << hz << " Hz";

    // Playing from the anchor, or stopped on it: either way the loop now lasts 4 s.
    for (const bool following : { true, false })
    {
        auto impulse = makeBrowserLoopPreview(*impulseLoop(), previewRate, 4.0, {});
        const auto out = renderBlocks(*impulse, timeline, 900, 0, following);
        for (const std::size_t expected : { 0u, 192'000u, 384'000u })
        {
            const auto from = expected < 48'000 ? 0 : expected - 48'000;
            // At 60 BPM the 4-beat loop lasts 192,000 frames. The energy centroid is checked
            // within 1,440 frames rather than the peak frame, so the test does not depend on the
            // exact shape of the stretched impulse.
            EXPECT_NEAR(energyCentroid(out.left, from, expected + 48'000), static_cast<double>(expected),
                        1'440.0)
                << (following ? "following" : "stopped");
        }
        EXPECT_EQ(impulse->resynchronisationCount(), 1u);
    }
}

// 120 BPM for the first 4 beats, then 60 BPM: the loop's second pass starts at 2 s and lasts 4 s.
TEST(BrowserLoopPreview, FollowsATempoChangeInsideTheSong)
{
    const auto timeline = buildTempoTimeline({ TempoPoint { 0, 120.0 }, TempoPoint { 3'840, 60.0 } }, 120.0,
                                             TempoMode::tempoMap, 100'000'000);
    auto preview = makeBrowserLoopPreview(*impulseLoop(), previewRate, 4.0, {});
    const auto out = renderBlocks(*preview, timeline, 800);
    for (const std::size_t expected : { 96'000u, 288'000u })
        EXPECT_NEAR(energyCentroid(out.left, expected - 48'000, expected + 48'000),
                    static_cast<double>(expected), 1'440.0);
    EXPECT_EQ(preview->resynchronisationCount(), 1u) << "a tempo change the song already had is no jump";
}

// An edit of the tempo map while the song plays restarts the loop only when it moves the
// position the loop should be at; an edit after the playhead changes nothing yet.
TEST(BrowserLoopPreview, ATempoMapEditResynchronisesOnlyWhenItMovesTheLoop)
{
    const auto before = steadyTempo(120.0);
    // The later change lies far beyond the played blocks. The earlier one, at tick 960, lies
    // before the playhead and moves where the loop should be.
    const auto laterChange = buildTempoTimeline({ TempoPoint { 0, 120.0 }, TempoPoint { 960'000, 90.0 } },
                                                120.0, TempoMode::tempoMap, 100'000'000);
    const auto earlierChange = buildTempoTimeline({ TempoPoint { 0, 120.0 }, TempoPoint { 960, 90.0 } },
                                                  120.0, TempoMode::tempoMap, 100'000'000);
    auto preview = makeBrowserLoopPreview(*toneLoop(), previewRate, 4.0, {});
    (void)renderBlocks(*preview, before, 100);
    (void)renderBlocks(*preview, laterChange, 100, 100 * previewBlock);
    EXPECT_EQ(preview->resynchronisationCount(), 1u);
    (void)renderBlocks(*preview, earlierChange, 100, 200 * previewBlock);
    EXPECT_EQ(preview->resynchronisationCount(), 2u);
}

TEST(BrowserLoopPreview, AStoppedPlayheadContinuesUntilItsTempoOrAnchorChanges)
{
    const auto at120 = steadyTempo(120.0);
    const auto at100 = steadyTempo(100.0);
    auto preview = makeBrowserLoopPreview(*toneLoop(), previewRate, 4.0, {});
    (void)renderBlocks(*preview, at120, 10, 50'000, false);
    EXPECT_EQ(preview->resynchronisationCount(), 1u);
    (void)renderBlocks(*preview, at100, 10, 50'000, false);
    EXPECT_EQ(preview->resynchronisationCount(), 2u) << "tempo change at the playhead";
    (void)renderBlocks(*preview, at100, 10, 50'000, false, 1'920.0);
    EXPECT_EQ(preview->resynchronisationCount(), 3u) << "new anchor";
    (void)renderBlocks(*preview, at100, 10, 50'000, true, 1'920.0);
    EXPECT_EQ(preview->resynchronisationCount(), 4u) << "the transport starts";
}

TEST(BrowserLoopPreview, FallsSilentOutsideTheStretchRangeAndRecovers)
{
    auto preview = makeBrowserLoopPreview(*toneLoop(), previewRate, 4.0, {});
    // Buffers are prefilled with ±0.25 so `untouched` can tell whether render wrote to them at
    // all.
    std::vector<float> left(previewBlock, 0.25f);
    std::vector<float> right(previewBlock, -0.25f);
    std::int64_t songSample = 0;
    const auto block = [&](const TempoTimeline& timeline)
    {
        std::fill(left.begin(), left.end(), 0.25f);
        std::fill(right.begin(), right.end(), -0.25f);
        preview->render(left.data(), right.data(), previewBlock, timeline, songSample, true, 0.0);
        songSample += previewBlock;
    };
    const auto untouched = [&]
    {
        return std::all_of(left.begin(), left.end(), [](float x) { return x == 0.25f; }) &&
               std::all_of(right.begin(), right.end(), [](float x) { return x == -0.25f; });
    };

    block(steadyTempo(7.4)); // ratio 0.0617
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(preview->tempoRatioOutOfRange());
    EXPECT_EQ(preview->resynchronisationCount(), 0u);

    const auto at7_5 = steadyTempo(7.5); // ratio exactly 1/16
    // At exactly 1/16 the ratio is in range, and after 40 blocks some output must have been
    // written.
    for (int i = 0; i < 40; ++i)
        block(at7_5);
    EXPECT_FALSE(untouched());
    EXPECT_FALSE(preview->tempoRatioOutOfRange());

    block(steadyTempo(1'000.0)); // ratio 8.33: still in range
    EXPECT_FALSE(preview->tempoRatioOutOfRange());

    block(steadyTempo(7.4));
    EXPECT_TRUE(preview->tempoRatioOutOfRange());
    const auto before = preview->resynchronisationCount();
    block(steadyTempo(120.0));
    EXPECT_FALSE(untouched());
    EXPECT_FALSE(preview->tempoRatioOutOfRange());
    EXPECT_EQ(preview->resynchronisationCount(), before + 1) << "an out-of-range block breaks continuity";
}

TEST(BrowserLoopPreview, PlaysStretchesFrom1Over16To16)
{
    // The loop's own tempo is 60 x 4 beats / (frames / 48 kHz).
    struct Case
    {
        std::uint64_t frames;
        double bpm;
        bool outOfRange;
    };
    const Case cases[] = {
        { 96'000, 7.5, false }, // 1/16 of 120 BPM
        { 96'000, 7.49, true },
        { 192'000, 960.0, false }, // 16 times 60 BPM
        { 192'000, 961.0, true },
    };
    for (const auto& c : cases)
    {
        // A square wave with a 100-frame period; its own tempo is 120 BPM at 96,000 frames and 60
        // BPM at 192,000.
        auto preview = makeBrowserLoopPreview(*loopAsset(c.frames, 1, 48'000,
                                                         [](std::uint32_t, std::uint64_t t)
                                                         { return t % 100 < 50 ? 0.5f : -0.5f; }),
                                              previewRate, 4.0, {});
        const auto out = renderBlocks(*preview, steadyTempo(c.bpm), 40);
        EXPECT_EQ(preview->tempoRatioOutOfRange(), c.outOfRange) << c.frames << " frames at " << c.bpm;
        EXPECT_EQ(peakOf(out.left) == 0.0f, c.outOfRange) << c.frames << " frames at " << c.bpm;
    }
}

TEST(BrowserLoopPreview, AnAnchorThatIsNotANumberLeavesTheBlockSilent)
{
    const auto timeline = steadyTempo(120.0);
    auto preview = makeBrowserLoopPreview(*toneLoop(), previewRate, 4.0, {});
    std::vector<float> left(previewBlock, 0.0f);
    std::vector<float> right(previewBlock, 0.0f);
    // A NaN anchor leaves the block silent without flagging the ratio, and the next block with a
    // normal anchor plays again.
    preview->render(left.data(), right.data(), previewBlock, timeline, 0, true, std::nan(""));
    EXPECT_EQ(peakOf(left), 0.0f);
    EXPECT_FALSE(preview->tempoRatioOutOfRange());
    const auto out = renderBlocks(*preview, timeline, 40, previewBlock);
    EXPECT_GT(peakOf(out.left), 0.1f);
}

TEST(BrowserLoopPreview, GainIsClampedAndScalesTheOutput)
{
    const auto timeline = steadyTempo(110.0);
    const auto asset = toneLoop();
    auto reference = makeBrowserLoopPreview(*asset, previewRate, 4.0, {});
    const auto atDefault = renderBlocks(*reference, timeline, 30);
    ASSERT_GT(peakOf(atDefault.left), 0.1f);
    struct Case
    {
        float set;
        float stored;
    };
    // Gains above 1 clamp to 1; negative, NaN and infinite gains store 0.
    const Case cases[] = {
        { 2.0f, 1.0f },          { -1.0f, 0.0f },
        { std::nanf(""), 0.0f }, { std::numeric_limits<float>::infinity(), 0.0f },
        { 0.35f, 0.35f },
    };
    for (const auto& c : cases)
    {
        auto preview = makeBrowserLoopPreview(*asset, previewRate, 4.0, {});
        preview->setGain(c.set);
        const auto out = renderBlocks(*preview, timeline, 30);
        float worst = 0.0f;
        for (std::size_t i = 0; i < out.left.size(); ++i)
            worst = std::max(worst, std::abs(out.left[i] - atDefault.left[i] / 0.7f * c.stored));
        EXPECT_LT(worst, 1e-6f) << "setGain(" << c.set << ")";
    }
}

TEST(BrowserLoopPreview, AMonoLoopSoundsTheSameOnBothSides)
{
    auto preview = makeBrowserLoopPreview(*toneLoop(1), previewRate, 4.0, {});
    EXPECT_EQ(preview->beats(), 4.0);
    EXPECT_EQ(preview->sampleRate(), previewRate);
    const auto out = renderBlocks(*preview, steadyTempo(60.0), 200);
    ASSERT_GT(peakOf(out.left), 0.1f);
    // A mono loop is written identically to both outputs, sample for sample.
    EXPECT_EQ(out.left, out.right);
}

TEST(BrowserLoopPreview, RenderAllocatesNothingAndFreesNothing)
{
    const auto timeline = steadyTempo(120.0);
    const auto outOfRange = steadyTempo(4.0);
    auto preview = makeBrowserLoopPreview(*impulseLoop(2), previewRate, 4.0, {});
    std::vector<float> left(previewBlock);
    std::vector<float> right(previewBlock);
    // Counts allocations and frees made while the counter lives, covering steady play, a jump, an
    // out-of-range tempo, two identical stopped blocks and a zero-length call.
    AllocationCounter counter;
    std::int64_t songSample = 0;
    for (int i = 0; i < 50; ++i, songSample += previewBlock)
        preview->render(left.data(), right.data(), previewBlock, timeline, songSample, true, 0.0);
    preview->render(left.data(), right.data(), previewBlock, timeline, 1'000'000, true, 0.0);
    preview->render(left.data(), right.data(), previewBlock, outOfRange, 0, true, 0.0);
    preview->render(left.data(), right.data(), previewBlock, timeline, 5'000, false, 960.0);
    preview->render(left.data(), right.data(), previewBlock, timeline, 5'000, false, 960.0);
    preview->render(left.data(), right.data(), 0, timeline, 5'000, false, 960.0);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.deletes(), 0u);
    // Three resynchronisations fit the first block, the jump and the stopped block after the
    // out-of-range one; the repeated stopped block and the zero-length call add none.
    EXPECT_EQ(preview->resynchronisationCount(), 3u);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
