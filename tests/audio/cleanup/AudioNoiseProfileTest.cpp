/*
 * Tests learnAudioNoiseProfile, which averages Hann-windowed power spectra over a noise-only span
 * into 1,025 bins for a 2,048-point FFT and records the span's RMS level, rate, channels and
 * position. An impulse placed under the window's peak gives a flat, exactly predictable spectrum,
 * which pins down where the analysis frames start. The other tests cover the 2,048-frame and
 * 120-second span limits, a silent span, refusal on NaN or infinity anywhere, and progress that
 * rises monotonically. They also check that a cancel stops further reports and that the memory
 * budget is returned on every path.
 */
#include "audio/cleanup/AudioNoiseProfile.h"

#include "audio/cleanup/CleanupHannWindow.h"
#include "audio/cleanup/CleanupTestSignals.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

const AudioCleanupCallbacks none;

// A unit impulse at frame 1,024 and silence elsewhere.
std::shared_ptr<AudioAsset> impulseAt1024(std::uint64_t frames, std::uint32_t channels)
{
    return shapedAsset("impulse", frames, channels, cleanupRate,
                       [](std::uint32_t, std::uint64_t t) { return t == 1'024 ? 1.0f : 0.0f; });
}

TEST(AudioNoiseProfile, FramesStartEvery512AndTheLastEndsAtTheSpanEnd)
{
    // The window is zero at its first sample and exactly 1 at the centre sample 1,024, where the
    // test impulse sits.
    std::array<float, cleanupFftSize> w {};
    cleanupHannWindow(w);
    ASSERT_EQ(w[0], 0.0f);
    ASSERT_EQ(w[1'024], 1.0f);

    // The impulse's spectrum is flat: |X[k]|^2 is the square of the window under it.
    const auto one = learnAudioNoiseProfile(wholeSpan(impulseAt1024(2'048, 2)), none);
    // 2,049 frames give a first frame at 0 and a last frame ending at the span end, starting at 1.
    // In that frame the impulse sits at window position 1,023, so the average is (1 + w[1023]²) /
    // 2.
    const auto two = learnAudioNoiseProfile(wholeSpan(impulseAt1024(2'049, 1)), none);
    const double second = static_cast<double>(w[1'023]) * w[1'023];
    for (std::size_t k : { 0u, 1u, 300u, 1'023u, 1'024u })
    {
        EXPECT_NEAR(one.power[k], 1.0, 1e-6) << k;
        EXPECT_NEAR(two.power[k], (1.0 + second) / 2.0, 1e-6) << k;
    }
    // 2,048 / 2 + 1 = 1,025 bins.
    EXPECT_EQ(one.power.size(), 1'025u);
    EXPECT_EQ(one.channels, 2);
    EXPECT_EQ(one.sampleRate, 48'000);
    EXPECT_EQ(one.fftSize, 2'048u);
    EXPECT_EQ(two.frameCount, 2'049u);
    EXPECT_EQ(two.assetId, "impulse");
}

TEST(AudioNoiseProfile, SpanLengthIsLimitedTo2048FramesThrough120Seconds)
{
    // At 8,000 Hz, 120 seconds is 960,000 frames, and the asset has one frame more so the longest
    // legal span can start at frame 1.
    const auto asset = floatAsset("noise", 8'000ull * 120 + 1, 1, 8'000, 0.25f);
    const char* refused = "Select at least 2048 frames and at most 120 seconds of noise only.";
    EXPECT_EQ(refusal([&] { (void)learnAudioNoiseProfile({ asset, 0, 2'047 }, none); }), refused);
    EXPECT_EQ(refusal(
                  [&] {
                      (void)learnAudioNoiseProfile({ asset, 0, 8'000ull * 120 + 1 }, none);
                  }),
              refused);
    const auto longest = learnAudioNoiseProfile({ asset, 1, 8'000ull * 120 }, none);
    // A constant 0.25 signal has an RMS of exactly 0.25.
    EXPECT_NEAR(longest.rmsLevel, 0.25, 1e-9);
    EXPECT_EQ(longest.startFrame, 1u);
    EXPECT_EQ(refusal(
                  [&] {
                      (void)learnAudioNoiseProfile({ nullptr, 0, 4'096 }, none);
                  }),
              "Choose an existing audio source for cleanup.");
}

TEST(AudioNoiseProfile, SilenceGivesAZeroProfile)
{
    const auto profile =
        learnAudioNoiseProfile(wholeSpan(floatAsset("quiet", 10'000, 2, cleanupRate, 0.0f)), none);
    ASSERT_EQ(profile.power.size(), 1'025u);
    for (double p : profile.power)
        EXPECT_EQ(p, 0.0);
    EXPECT_EQ(profile.rmsLevel, 0.0);
}

TEST(AudioNoiseProfile, ANonfiniteSampleAnywhereRefusesAndReturnsTheBudget)
{
    // Each bad value is placed in channel 1 (interleaved index where·2 + 1) at the first, a middle
    // and the last frame, so the check must cover the whole span and both channels.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (std::uint64_t where : { 0ull, 70'000ull, 99'999ull })
        {
            auto asset = floatAsset("bad", 100'000, 2, cleanupRate, 0.1f);
            asset->floatSamples[where * 2 + 1] = bad;
            EXPECT_EQ(refusal([&] { (void)learnAudioNoiseProfile(wholeSpan(asset), none); }),
                      "Cleanup source contains nonfinite PCM.")
                << where;
            EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));
        }
}

TEST(AudioNoiseProfile, ProgressRisesFromZeroToOneAndCancelStops)
{
    // 200,000 frames is long enough to produce at least three progress reports.
    const auto asset = monoAsset("noise", gaussianNoise(200'000, 0.01, 1));
    ProgressLog log;
    const auto profile = learnAudioNoiseProfile(wholeSpan(asset), log.callbacks());
    ASSERT_GE(log.values.size(), 3u);
    EXPECT_EQ(log.values.front(), 0.0);
    EXPECT_EQ(log.values.back(), 1.0);
    EXPECT_TRUE(log.neverFalls());
    EXPECT_NEAR(profile.rmsLevel, 0.01, 0.0005);
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20)) << "the learner gave its budget back";

    ProgressLog cancelled;
    // Cancel turns true once three values have been reported. Exactly three values are expected,
    // so no further progress is reported after the poll that cancels.
    cancelled.cancelAfter = 3;
    EXPECT_THROW((void)learnAudioNoiseProfile(wholeSpan(asset), cancelled.callbacks()),
                 AudioCleanupCancelled);
    EXPECT_EQ(cancelled.values.size(), 3u);
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
