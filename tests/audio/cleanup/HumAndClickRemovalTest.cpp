/*
 * Tests hum removal and click repair through renderAudioCleanup, and HumNotchFilter directly. On
 * the hum side, the tests check that 60 Hz hum and its harmonics fall by the chosen 36 dB once
 * settled, that a 1 kHz tone keeps its level, and that a constant passes every notch unchanged
 * from the first sample. On the click side, a quiet 100 Hz bed gives small, regular first
 * differences, and addClick adds rectangular offsets. Clicks up to the longest allowed width are
 * expected to be replaced by a straight line between their neighbours, and other frames are left
 * bit for bit. Counts stay right across a block edge, and the louder channel decides for both.
 * Non-clicks, cancel and nonfinite input leave no media and return the memory budget.
 */
#include "audio/cleanup/HumAndClickRemoval.h"

#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/cleanup/CleanupTestSignals.h"
#include "audio/cleanup/HumNotchFilter.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

const AudioCleanupCallbacks none;

// 60 Hz mains, the given number of harmonics, and 36 dB of reduction at each notch.
AudioCleanupOptions humOptions(int harmonics)
{
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.mainsHz = 60;
    options.harmonics = harmonics;
    options.humReductionDb = 36.0;
    return options;
}

AudioCleanupOptions clickOptions()
{
    AudioCleanupOptions options;
    options.clicksEnabled = true;
    return options; // threshold 6, 0.5 ms: W = 24 at 48 kHz
}

// A quiet 100 Hz sine: small, steady first differences around the clicks.
std::vector<float> bed(std::size_t frames)
{
    std::vector<float> x(frames);
    for (std::size_t t = 0; t < frames; ++t)
        x[t] = static_cast<float>(0.1 * sineAt(100.0, t));
    return x;
}

// Offsets width frames starting at first by height and then returns to the bed, forming a click
// with both edges sharp.
void addClick(std::vector<float>& x, std::size_t first, std::size_t width, float height = 0.5f)
{
    for (std::size_t t = first; t < first + width; ++t)
        x[t] += height;
}

// The straight line over [first, first + width) between the frames around it.
void expectBridged(const std::vector<float>& out, const std::vector<float>& in, std::size_t first,
                   std::size_t width)
{
    // Frame k of the gap must lie (k + 1) / (width + 1) of the way from the frame before to the
    // frame after. For width 1 that is the midpoint, and for width 24 the first repaired frame is
    // 1/25 of the way.
    const double before = in[first - 1];
    const double after = in[first + width];
    for (std::size_t k = 0; k < width; ++k)
        EXPECT_FLOAT_EQ(out[first + k],
                        static_cast<float>(before + (after - before) * static_cast<double>(k + 1) /
                                                        static_cast<double>(width + 1)))
            << first + k;
}

TEST(HumRemoval, A60HzNotchSettlesToTheChosenReduction)
{
    ScopedMediaFolder media;
    std::vector<float> hum(3 * cleanupRate);
    for (std::size_t t = 0; t < hum.size(); ++t)
        hum[t] = static_cast<float>(0.5 * sineAt(60.0, t));
    auto asset = monoAsset("hum", hum);
    asset->name = "Guitar";
    const auto result = renderAudioCleanup(wholeSpan(asset), humOptions(1), nullptr, none);
    ASSERT_TRUE(result.changed);
    EXPECT_EQ(result.audio->name, "Guitar \u2014 cleanup");
    const auto out = samplesOf(*result.audio);
    // 0.5 · 10^(−36/20) ≈ 0.5 · 0.01585 ≈ 0.0079. Only the last second is checked, after two
    // seconds of settling.
    const double expected = 0.5 * std::pow(10.0, -36.0 / 20.0);
    EXPECT_NEAR(expected, 0.5 * 0.01585, 0.5 * 0.00001);
    float peak = 0.0f;
    for (std::size_t t = 2 * cleanupRate; t < out.size(); ++t)
        peak = std::max(peak, std::abs(out[t]));
    EXPECT_NEAR(peak, expected, expected * 0.01);
}

TEST(HumRemoval, HarmonicsFall36DecibelsAndTheToneStays)
{
    ScopedMediaFolder media;
    // Every hum and the 1 kHz tone complete a whole number of cycles in the measured second
    // starting at 3 s, so amplitudeAt is exact there.
    const double hums[] = { 60.0, 120.0, 180.0, 240.0 };
    std::vector<float> x(4 * cleanupRate);
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        double s = 0.5 * sineAt(1'000.0, t);
        for (double hz : hums)
            s += 0.05 * sineAt(hz, t);
        x[t] = static_cast<float>(s);
    }
    const auto result = renderAudioCleanup(wholeSpan(monoAsset("mix", x)), humOptions(4), nullptr, none);
    const auto out = samplesOf(*result.audio);
    const std::size_t last = 3 * cleanupRate;
    for (double hz : hums)
    {
        const double change =
            decibels(amplitudeAt(out, hz, last, cleanupRate) / amplitudeAt(x, hz, last, cleanupRate));
        EXPECT_NEAR(change, -36.0, 0.1) << hz;
    }
    EXPECT_LT(std::abs(decibels(amplitudeAt(out, 1'000.0, last, cleanupRate) /
                                amplitudeAt(x, 1'000.0, last, cleanupRate))),
              0.01);
}

TEST(HumRemoval, AConstantPassesEveryNotchFromItsFirstSample)
{
    // A constant 0.3 goes through 16 notches on 50 Hz mains (50 to 800 Hz), mono and stereo, and
    // every output sample must still be 0.3.
    for (std::uint32_t channels : { 1u, 2u })
    {
        ScopedMediaFolder media;
        auto options = humOptions(16);
        options.mainsHz = 50;
        const auto asset = floatAsset("dc", 5'000, channels, cleanupRate, 0.3f);
        const auto out = samplesOf(*renderAudioCleanup(wholeSpan(asset), options, nullptr, none).audio);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_FLOAT_EQ(out[i], 0.3f) << i;
    }
    // Built directly, the notch's first processed sample comes out unchanged.
    HumNotchFilter notch(60.0, 2.0, 36.0, 48'000);
    EXPECT_FLOAT_EQ(notch.process(-0.7f, 1), -0.7f);
}

TEST(ClickRepair, SpikesAndClicksUpToTheLongestWidthAreBridged)
{
    ScopedMediaFolder media;
    auto x = bed(20'000);
    // A one-frame spike, a 24-frame click at the width limit, and a 10-frame negative click.
    addClick(x, 1'000, 1);
    addClick(x, 5'000, 24);
    addClick(x, 9'000, 10, -0.4f);
    const auto clean = bed(20'000);
    const auto result = renderAudioCleanup(wholeSpan(monoAsset("clicks", x)), clickOptions(), nullptr, none);
    ASSERT_TRUE(result.changed);
    EXPECT_EQ(result.clicksRepaired, 3u);
    // 3 clicks covering 1 + 24 + 10 = 35 frames.
    EXPECT_EQ(result.clickFramesRepaired, 1u + 24u + 10u);
    const auto out = samplesOf(*result.audio);
    EXPECT_FLOAT_EQ(out[1'000], (x[999] + x[1'001]) / 2.0f) << "a spike becomes the mean of its neighbours";
    expectBridged(out, x, 5'000, 24);
    expectBridged(out, x, 9'000, 10);
    // Frames outside the three repairs must come out exactly equal to the input.
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        const bool repaired = t == 1'000 || (t >= 5'000 && t < 5'024) || (t >= 9'000 && t < 9'010);
        if (!repaired)
        {
            ASSERT_EQ(out[t], x[t]) << t;
        }
    }
}

TEST(ClickRepair, WhatIsNotAClickIsLeftAloneAndWritesNoMedia)
{
    struct Case
    {
        const char* what;
        void (*damage)(std::vector<float>&);
    };
    // Each case must leave the render unchanged. A 25-frame click is over the limit. A step never
    // returns. A return lands 0.3 away from where it left. A jump of 0.0004 is under the 0.0005
    // minimum. Spikes on the first and last frames lack a neighbour on one side.
    const Case cases[] = {
        { "clean audio", [](std::vector<float>&) {} },
        { "a click one frame longer than the limit", [](std::vector<float>& x) { addClick(x, 5'000, 25); } },
        { "a step that never returns",
          [](std::vector<float>& x)
          {
              for (std::size_t t = 5'000; t < x.size(); ++t)
                  x[t] += 0.5f;
          } },
        { "a return that lands far from where it left",
          [](std::vector<float>& x)
          {
              addClick(x, 5'000, 5, 0.5f);
              for (std::size_t t = 5'005; t < x.size(); ++t)
                  x[t] += 0.3f;
          } },
        { "a jump below 0.0005",
          [](std::vector<float>& x)
          {
              for (auto& s : x)
                  s = 0.0f;
              x[5'000] = 0.0004f;
          } },
        { "spikes on the span's first and last frames",
          [](std::vector<float>& x)
          {
              x.front() += 0.5f;
              x.back() += 0.5f;
          } },
    };
    for (const auto& c : cases)
    {
        // A fresh media folder per case, so each case's file count starts at zero.
        ScopedMediaFolder media;
        auto x = bed(12'000);
        c.damage(x);
        const auto asset = monoAsset("take", x);
        auto options = clickOptions();
        options.humEnabled = true;
        // The hum step being inactive means changed reports only whether click repair did
        // anything.
        options.humReductionDb = 0.0; // hum "on" at 0 dB is not active
        const auto result = renderAudioCleanup(wholeSpan(asset), options, nullptr, none);
        EXPECT_FALSE(result.changed) << c.what;
        EXPECT_EQ(result.audio, asset) << c.what;
        EXPECT_EQ(result.clicksRepaired, 0u) << c.what;
        EXPECT_EQ(media.mediaFiles(), 0) << c.what;
    }
}

TEST(ClickRepair, AClickAcrossABlockEdgeIsRepairedOnBothSidesAndCountedOnce)
{
    ScopedMediaFolder media;
    auto x = bed(140'000);
    // Frames 65,530 to 65,541 straddle frame 65,536, which the test treats as the block edge. Both
    // halves must be bridged and the click counted once.
    addClick(x, 65'530, 12);
    const auto result = renderAudioCleanup(wholeSpan(monoAsset("edge", x)), clickOptions(), nullptr, none);
    EXPECT_EQ(result.clicksRepaired, 1u);
    EXPECT_EQ(result.clickFramesRepaired, 12u);
    expectBridged(samplesOf(*result.audio), x, 65'530, 12);
}

TEST(ClickRepair, TheLouderChannelDecidesAndBothChannelsAreBridged)
{
    ScopedMediaFolder media;
    const auto left = bed(10'000);
    auto right = bed(10'000);
    // Only the right channel carries the click, yet the left channel is also bridged over the same
    // frames, as a line between its own clean neighbours.
    addClick(right, 4'000, 3);
    auto asset = shapedAsset("pair", left.size(), 2, cleanupRate,
                             [&](std::uint32_t c, std::uint64_t t) { return c == 0 ? left[t] : right[t]; });
    const auto result = renderAudioCleanup(wholeSpan(asset), clickOptions(), nullptr, none);
    EXPECT_EQ(result.clicksRepaired, 1u);
    expectBridged(channelOf(*result.audio, 0), left, 4'000, 3);
    expectBridged(channelOf(*result.audio, 1), right, 4'000, 3);
}

TEST(HumAndClickRemoval, CancelAndNonfiniteInputLeaveNoMediaAndReturnTheBudget)
{
    ScopedMediaFolder media;
    auto x = bed(200'000);
    ProgressLog log;
    // Cancel turns true after two progress reports, which stops a 200,000-frame hum render.
    log.cancelAfter = 2;
    EXPECT_THROW(
        (void)renderAudioCleanup(wholeSpan(monoAsset("long", x)), humOptions(2), nullptr, log.callbacks()),
        AudioCleanupCancelled);
    // An infinity near the end at frame 190,000 must still be found and refused.
    x[190'000] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(
        refusal([&]
                { (void)renderAudioCleanup(wholeSpan(monoAsset("bad", x)), humOptions(2), nullptr, none); }),
        "Cleanup source contains nonfinite PCM.");
    EXPECT_EQ(media.mediaFiles(), 0);
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
