/*
 * Tests the band-gain spectral noise reducer. End to end, it is expected to raise the SNR of a
 * sine in white noise by at least 7 dB without changing the sine's level, and to drop noise alone
 * by at least 7 dB. Directly, the tests pin down the per-frame rule of updateSpectralGains: each
 * bin has a raw gain from power against sensitivity·noise, a target that blends neighbours, and
 * smoothing that falls 60% or rises 90% of the way per call. The output length and name, the no-op
 * on an all-zero profile, identical gains on both stereo channels, and refusal of nonfinite input
 * without leftover media or budget are checked too. rms and fitSine are the measurements.
 */
#include "audio/cleanup/BandGainNoiseReduction.h"

#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/cleanup/CleanupHannWindow.h"
#include "audio/cleanup/CleanupTestSignals.h"
#include "project/media/AudioMediaBudgets.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

const AudioCleanupCallbacks none;

// 12 dB of reduction gives a gain floor of 10^(−12/20), about 0.2512. Sensitivity 1.5 scales the
// noise power a bin must exceed.
AudioCleanupOptions noiseOptions()
{
    AudioCleanupOptions options;
    options.noiseEnabled = true;
    options.noiseReductionDb = 12.0;
    options.noiseSensitivity = 1.5;
    return options;
}

// Root mean square over [first, first + count); count must be nonzero.
double rms(const std::vector<float>& x, std::size_t first, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t t = first; t < first + count; ++t)
        sum += static_cast<double>(x[t]) * x[t];
    return std::sqrt(sum / static_cast<double>(count));
}

// Least-squares fit of a sine at `hz` over [first, first + count): its amplitude and the power
// of what is left.
struct SineFit
{
    double amplitude;
    double residualPower;
};

SineFit fitSine(const std::vector<float>& x, double hz, std::size_t first, std::size_t count)
{
    // Accumulates the normal equations of x ≈ a·sin + b·cos, namely [ss sc; sc cc]·[a; b] = [xs;
    // xc].
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t t = first; t < first + count; ++t)
    {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(t) / cleanupRate;
        const double s = std::sin(phase);
        const double c = std::cos(phase);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[t] * s;
        xc += x[t] * c;
    }
    // Cramer's rule on the 2×2 system; det is nonzero whenever the window spans more than a
    // fraction of a cycle.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    // Mean squared error left after subtracting the fitted sine, used as the noise power.
    double residual = 0.0;
    for (std::size_t t = first; t < first + count; ++t)
    {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(t) / cleanupRate;
        const double e = x[t] - a * std::sin(phase) - b * std::cos(phase);
        residual += e * e;
    }
    return { std::hypot(a, b), residual / static_cast<double>(count) };
}

TEST(BandGainNoiseReduction, ImprovesTheSignalToNoiseRatioOfASineInWhiteNoise)
{
    ScopedMediaFolder media;
    // The profile uses seed 7 while the noisy signal uses seed 11, so the reducer sees noise with
    // the same statistics as the profile but different samples.
    const auto learnNoise = gaussianNoise(cleanupRate, 0.01, 7);
    const auto profile = learnAudioNoiseProfile(wholeSpan(monoAsset("learn", learnNoise)), none);
    EXPECT_NEAR(profile.rmsLevel, 0.01, 0.0003);

    auto noisy = gaussianNoise(2 * cleanupRate, 0.01, 11);
    const auto noiseOnly = noisy;
    for (std::size_t t = 0; t < noisy.size(); ++t)
        noisy[t] += static_cast<float>(0.25 * sineAt(1'000.0, t));

    const auto options = noiseOptions();
    const auto cleaned = renderAudioCleanup(wholeSpan(monoAsset("take", noisy)), options, &profile, none);
    ASSERT_TRUE(cleaned.changed);
    const auto out = samplesOf(*cleaned.audio);
    ASSERT_EQ(out.size(), noisy.size());

    // Measures one second starting half a second in: frames 24,000 to 72,000 of the 96,000.
    const std::size_t first = cleanupRate / 2;
    const auto before = fitSine(noisy, 1'000.0, first, cleanupRate);
    const auto after = fitSine(out, 1'000.0, first, cleanupRate);
    // SNR is the sine power A²/2 over the residual power. Before cleanup A = 0.25 against noise
    // power 10^−4 gives 10·log10(0.03125 / 0.0001), about 24.9 dB.
    const auto snr = [](const SineFit& f)
    { return 10.0 * std::log10(f.amplitude * f.amplitude / 2.0 / f.residualPower); };
    EXPECT_GE(snr(after) - snr(before), 7.0)
        << "before " << snr(before) << " dB, after " << snr(after) << " dB";
    // The sine itself may change by less than 0.1 dB.
    EXPECT_LT(std::abs(decibels(after.amplitude / before.amplitude)), 0.1);

    const auto quiet = renderAudioCleanup(wholeSpan(monoAsset("room", noiseOnly)), options, &profile, none);
    const auto quietOut = samplesOf(*quiet.audio);
    EXPECT_LE(decibels(rms(quietOut, first, cleanupRate) / rms(noiseOnly, first, cleanupRate)), -7.0);
}

TEST(BandGainNoiseReduction, GainsFallToTheFloorAt60PercentAndRiseAt90PercentPerFrame)
{
    const double floor = std::pow(10.0, -12.0 / 20.0);
    std::vector<double> noise(cleanupBins, 1.0);
    std::vector<double> power(cleanupBins, 1.5); // exactly sensitivity x noise: the floor
    std::vector<double> raw(cleanupBins);
    std::vector<double> gain(cleanupBins, 1.0);
    // Each call moves the gain 60% of the way down to the floor, so after m calls it is floor +
    // 0.4^m·(1 − floor). For example, m = 1 gives 0.2512 + 0.4·0.7488 ≈ 0.5507. Bins 0 and 1,024
    // at the spectrum edges follow the same rule.
    for (int m = 1; m <= 6; ++m)
    {
        updateSpectralGains(power.data(), noise.data(), 1.5, floor, raw.data(), gain.data());
        EXPECT_EQ(raw[500], floor);
        for (std::size_t k : { 0u, 500u, 1'024u })
            EXPECT_NEAR(gain[k], floor + std::pow(0.4, m) * (1.0 - floor), 1e-12) << m << " " << k;
    }

    // A loud bin rises 90 % of the way and lifts its neighbours' targets to the blend.
    power[500] = 1e12;
    const double start = gain[500];
    const double neighbourStart = gain[501];
    updateSpectralGains(power.data(), noise.data(), 1.5, floor, raw.data(), gain.data());
    // For a loud bin the raw gain is 1 − sensitivity·noise / power, which here is 1 − 1.5 / 10^12.
    const double loud = 1.0 - 1.5 / 1e12;
    EXPECT_NEAR(gain[500], start + (loud - start) * 0.9, 1e-12) << "the blend is below its own raw gain";
    // The neighbour's target weights its own raw gain twice and each neighbour once, over 4. For
    // bin 501 that is (2·floor + loud + floor) / 4, since bin 502 is still at the floor.
    const double blend = (2.0 * floor + floor + loud) / 4.0;
    EXPECT_NEAR(gain[501], neighbourStart + (blend - neighbourStart) * 0.9, 1e-12);

    // A single infinite bin is enough for the update to refuse.
    power[7] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(
        refusal([&]
                { updateSpectralGains(power.data(), noise.data(), 1.5, floor, raw.data(), gain.data()); }),
        "Audio level is too large for spectral cleanup.");
}

TEST(BandGainNoiseReduction, ShapesAndNamesOfTheOutput)
{
    ScopedMediaFolder media;
    // 3 × 2,048 = 6,144 frames of noise for the profile.
    const auto noise = gaussianNoise(3 * cleanupFftSize, 0.01, 3);
    const auto profile = learnAudioNoiseProfile(wholeSpan(monoAsset("learn", noise)), none);

    // A span shorter than one frame is still covered: exactly its frames come out.
    auto shortAsset = monoAsset("short", std::vector<float>(noise.begin(), noise.begin() + 300));
    shortAsset->name = "Vocal";
    // The span covers frames 150 to 249 of a 300-frame asset, well under one 2,048-frame FFT. The
    // result is a new asset holding only those 100 frames, so its startFrame is 0.
    const auto shortResult = renderAudioCleanup({ shortAsset, 150, 100 }, noiseOptions(), &profile, none);
    ASSERT_TRUE(shortResult.changed);
    EXPECT_EQ(shortResult.startFrame, 0u);
    EXPECT_EQ(shortResult.frameCount, 100u);
    EXPECT_EQ(shortResult.audio->frameCount(), 100u);
    EXPECT_EQ(shortResult.audio->sampleRate, cleanupRate);
    EXPECT_EQ(shortResult.audio->name, "Vocal \u2014 noise reduced");

    // An all-zero profile changes nothing: the same span comes back and no media is written.
    const auto silentProfile =
        learnAudioNoiseProfile(wholeSpan(floatAsset("zero", 4'096, 1, cleanupRate, 0.0f)), none);
    const AudioCleanupSource span { shortAsset, 150, 100 };
    CleanupProgress progress(none);
    // Called directly with an all-zero profile, the reducer returns the input asset and span
    // untouched rather than a copy.
    const auto same = reduceSpectralNoise(span, noiseOptions(), silentProfile, progress, 0.0);
    EXPECT_EQ(same.audio, shortAsset);
    EXPECT_EQ(same.startFrame, 150u);
    EXPECT_EQ(same.frameCount, 100u);
    EXPECT_EQ(media.mediaFiles(), 0);
}

// The right channel is −0.5 times the left. If both channels get identical gains, the linear
// processing keeps r = −0.5·l at every frame; every 97th frame is checked.
TEST(BandGainNoiseReduction, BothStereoChannelsGetTheSameGains)
{
    ScopedMediaFolder media;
    const auto left = gaussianNoise(cleanupRate / 2, 0.02, 5);
    auto asset = shapedAsset("pair", left.size(), 2, cleanupRate,
                             [&](std::uint32_t c, std::uint64_t t)
                             {
                                 const float s = left[t] + static_cast<float>(0.1 * sineAt(440.0, t));
                                 return c == 0 ? s : -0.5f * s;
                             });
    const auto profileNoise = gaussianNoise(cleanupRate / 2, 0.02, 6);
    auto noiseAsset = shapedAsset("room", profileNoise.size(), 2, cleanupRate,
                                  [&](std::uint32_t, std::uint64_t t) { return profileNoise[t]; });
    const auto profile = learnAudioNoiseProfile(wholeSpan(noiseAsset), none);
    const auto result = renderAudioCleanup(wholeSpan(asset), noiseOptions(), &profile, none);
    const auto l = channelOf(*result.audio, 0);
    const auto r = channelOf(*result.audio, 1);
    const auto inputLeft = channelOf(*asset, 0);
    EXPECT_LT(rms(l, 0, l.size()) / rms(inputLeft, 0, inputLeft.size()), 0.98) << "the noise was reduced";
    for (std::size_t t = 0; t < l.size(); t += 97)
        ASSERT_NEAR(r[t], -0.5f * l[t], 1e-6f) << t;
}

TEST(BandGainNoiseReduction, ANonfiniteInputRefusesWithoutMediaOrBudgetLeft)
{
    ScopedMediaFolder media;
    auto samples = gaussianNoise(200'000, 0.01, 9);
    // The profile is learned before the NaN at frame 150,000 is injected, so only the render sees
    // the bad sample.
    const auto profile = learnAudioNoiseProfile(wholeSpan(monoAsset("learn", samples)), none);
    samples[150'000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(refusal(
                  [&] {
                      (void)renderAudioCleanup(wholeSpan(monoAsset("bad", samples)), noiseOptions(), &profile,
                                               none);
                  }),
              "Cleanup source contains nonfinite PCM.");
    EXPECT_EQ(media.mediaFiles(), 0);
    EXPECT_NO_THROW((void)reserveMemoryRender(64ull << 20));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
