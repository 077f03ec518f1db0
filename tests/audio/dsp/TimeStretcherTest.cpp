/*
 * Tests a TimeStretcher set up for stereo with a 0.12 s block and a 0.03 s hop. The checks cover:
 * output alignment and level at ratio 1; pitch held while length scales; seeded randomness used
 * only above a ratio of two; silence passthrough; what priming reads; finite formant correction;
 * identical frames through three output adapters; and no allocation once configured. Each
 * stretcher is configured before any other call. Priming is followed by process calls whose
 * SignalFrom starts at the frame where priming stopped, so input continues without a gap or
 * overlap.
 */
#include "audio/dsp/TimeStretcher.h"

#include "audio/dsp/StretcherSignals.h"
#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr double rate48k = 48'000.0;
constexpr int block48k = 5'760; // 0.12 s
// The hop is a quarter of the block, so four blocks overlap at every output frame.
constexpr int hop48k = 1'440;   // 0.03 s

// Every stretcher in these tests is stereo with the 48 kHz block and hop; the seed only matters
// for runs that draw random offsets.
TimeStretcher stretcherAt48k(unsigned seed = 0)
{
    TimeStretcher stretcher(seed);
    stretcher.configure(2, block48k, hop48k);
    return stretcher;
}

// Root mean square over frames [begin, end) of one channel; end must exceed begin, or the division
// is 0 / 0.
double rms(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t t = begin; t < end; ++t)
        sum += static_cast<double>(x[t]) * x[t];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// Uses a 44.1 kHz block of 5,292 frames (0.12 s) and a hop of 1,323 frames (0.03 s).
TEST(TimeStretcher, RatioOneComesOutAlignedWithItsInput)
{
    constexpr double rate = 44'100.0;
    TimeStretcher stretcher;
    stretcher.configure(2, 5'292, 1'323);
    // Both latencies are half the block: 5,292 / 2 = 2,646.
    EXPECT_EQ(stretcher.inputLatencyFrames(), 2'646);
    EXPECT_EQ(stretcher.outputLatencyFrames(), 2'646);

    // A sine: the cross-correlation of output and input peaks at lag 0.
    {
        const auto input = sine(2, 88'200, 440.0, rate);
        const auto output = stretch(stretcher, input, 1.0, 88'200);
        const auto in = input.channel(1), out = output.channel(1);
        int bestLag = 0;
        double best = -std::numeric_limits<double>::infinity();
        // Lags of at most ±60 keep t - lag inside the 88,200-frame input for t in [20,000,
        // 60,000), a window well past the start-up of the output.
        for (int lag = -60; lag <= 60; ++lag)
        {
            double sum = 0.0;
            for (std::size_t t = 20'000; t < 60'000; ++t)
                sum += static_cast<double>(out[t]) * in[static_cast<std::size_t>(static_cast<int>(t) - lag)];
            if (sum > best)
            {
                best = sum;
                bestLag = lag;
            }
        }
        // Within two frames of zero lag, and the level within 0.01 RMS, means ratio 1 neither
        // delays nor rescales the signal.
        EXPECT_LE(std::abs(bestLag), 2);
        EXPECT_NEAR(rms(out, 20'000, 60'000), rms(in, 20'000, 60'000), 0.01);
    }

    // An impulse train returns at its own frames.
    {
        // Clicks at irregular spacings, one on an odd frame, so that alignment cannot come from
        // the hop grid.
        const std::vector<std::int64_t> clicks { 3'000, 11'000, 19'500, 30'001 };
        const auto input =
            makeSignal(2, 40'000,
                       [&](int, std::int64_t t)
                       { return std::find(clicks.begin(), clicks.end(), t) != clicks.end() ? 1.0f : 0.0f; });
        const auto output = stretch(stretcher, input, 1.0, 40'000);
        const auto out = output.channel(0);
        for (std::int64_t click : clicks)
        {
            // Scans ±400 frames around each click for the loudest sample; a tie keeps the earlier
            // frame.
            std::int64_t loudest = click - 400;
            for (std::int64_t t = click - 400; t <= click + 400; ++t)
                if (std::abs(out[static_cast<std::size_t>(t)]) >
                    std::abs(out[static_cast<std::size_t>(loudest)]))
                    loudest = t;
            EXPECT_LE(std::abs(loudest - click), 2) << "click at " << click;
        }
    }
}

TEST(TimeStretcher, StretchKeepsPitchAndScalesLength)
{
    struct Case
    {
        double ratio;
        float frequencyMultiplier;
        double expectedHz;
        double centsTolerance;
    };
    const auto input = sine(2, 96'000, 440.0, rate48k);
    for (const Case& c :
         { Case { 2.0, 1.0f, 440.0, 1.0 }, Case { 0.5, 1.0f, 440.0, 1.0 }, Case { 1.0, 2.0f, 880.0, 5.0 } })
    {
        SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << " multiplier " << c.frequencyMultiplier);
        auto stretcher = stretcherAt48k();
        stretcher.frequencyMultiplier = c.frequencyMultiplier;
        stretcher.tonalityLimit = 1.0f;
        // Expected output length; for example 96,000 × 2.0 = 192,000 frames.
        const auto length = static_cast<std::int64_t>(96'000 * c.ratio);
        // Asks for one extra second (48,000 frames) so the point where sound stops can be seen in
        // the tail.
        const auto output = stretch(stretcher, input, c.ratio, length + 48'000);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto out = output.channel(channel);
            // Pitch is measured over the middle half of the expected length, away from both edges.
            const double hz = measuredFrequency(out, length / 4, length * 3 / 4, c.expectedHz, rate48k);
            EXPECT_LT(std::abs(cents(hz, c.expectedHz)), c.centsTolerance) << hz << " Hz";
            // The audible length must land within one hop (1,440 frames) of the scaled length.
            EXPECT_NEAR(halfLevelLength(out, 240), static_cast<double>(length), hop48k);
            for (float v : out)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST(TimeStretcher, OutputIsDeterministicAndDrawsOnlyBeyondTwice)
{
    const auto input = makeSignal(
        2, 48'000,
        [](int c, std::int64_t t)
        {
            const double time = static_cast<double>(t) / rate48k;
            // Left carries 220 Hz and right 330 Hz (220 + 110 × c), each with a rising chirp, so
            // the two channels differ.
            return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * (220.0 + 110.0 * c) * time) +
                                      0.2 * std::sin(2.0 * std::numbers::pi * 1'375.0 * time * (1.0 + time)));
        });
    // Renders ratio × 48,000 frames with a fresh stretcher and returns only the raw samples for
    // comparison.
    const auto render = [&](double ratio, unsigned seed)
    {
        auto stretcher = stretcherAt48k(seed);
        return stretch(stretcher, input, ratio, static_cast<std::int64_t>(48'000 * ratio)).samples;
    };

    const auto first = render(2.5, 0);
    // At ratio 2.5 the same seed gives identical output and another seed changes it.
    EXPECT_EQ(render(2.5, 0), first);
    EXPECT_NE(render(2.5, 1), first);
    // At twice or less the offsets are fixed: the seed cannot matter.
    EXPECT_EQ(render(2.0, 1), render(2.0, 0));
    EXPECT_EQ(render(1.5, 7), render(1.5, 0));
}

TEST(TimeStretcher, SilenceIsPassedThroughAfterTwoBlocks)
{
    auto stretcher = stretcherAt48k();
    const auto tone = sine(2, 48'000, 330.0, rate48k);
    // Primes with input plus output latency of tone, so the silence that follows comes after real
    // sound.
    stretcher.primeOutput(tone, stretcher.inputLatencyFrames() + stretcher.outputLatencyFrames());

    // Sum of squares below 1e-15 counts as silence, even when it is not exactly zero.
    const auto quiet =
        makeSignal(2, 256, [](int c, std::int64_t t) { return 1e-12f * static_cast<float>(t + c); });
    // Two planar channels with a stride of 640 frames, large enough for the 640-frame request
    // later.
    std::vector<float> out(2 * 640);
    const PlanarOutput output { out.data(), 640 };

    // The first 2 x B silent frames still run through the spectrum.
    const auto passedThrough = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 256; ++j)
                if (out[static_cast<std::size_t>(c * 640 + j)] != quiet.at(c, j))
                    return false;
        return true;
    };
    // 2 × 5,760 / 256 = 45 calls, or 11,520 frames, all still processed. The 46th call passes the
    // input straight through.
    for (int call = 0; call < 2 * block48k / 256; ++call)
    {
        stretcher.process(quiet, 256, output, 256);
        ASSERT_FALSE(passedThrough()) << "call " << call;
    }
    stretcher.process(quiet, 256, output, 256);
    EXPECT_TRUE(passedThrough());

    // More output than input wraps the input; no input gives zeros.
    stretcher.process(quiet, 256, output, 640);
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 640; ++j)
            ASSERT_EQ(out[static_cast<std::size_t>(c * 640 + j)], quiet.at(c, j % 256));
    stretcher.process(quiet, 0, output, 10);
    EXPECT_EQ(out[5], 0.0f);

    // Sound afterwards starts from cleared state, with a block at its first frame.
    const std::int64_t before = stretcher.previousBlockInputOffset();
    stretcher.process(SignalFrom { tone, 10'000 }, 256, output, 256);
    // The offset counts back from the end of the input just consumed, so a block at the first of
    // these 256 frames reads -256.
    EXPECT_EQ(stretcher.previousBlockInputOffset(), -256);
    EXPECT_NE(before, -256);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(TimeStretcher, NoOutputOnlyMovesTheBlockOffsetBack)
{
    auto stretcher = stretcherAt48k();
    const auto tone = sine(2, 48'000, 330.0, rate48k);
    stretcher.primeOutput(tone, 8'000);
    std::vector<float> out(2 * 256);
    // Continues from frame 8,000, where priming stopped.
    stretcher.process(SignalFrom { tone, 8'000 }, 256, PlanarOutput { out.data(), 256 }, 256);
    const std::int64_t offset = stretcher.previousBlockInputOffset();
    stretcher.process(SignalFrom { tone, 8'256 }, 300, PlanarOutput { out.data(), 256 }, 0);
    // With no output requested no block is placed; consuming 300 frames only shifts the offset
    // back by exactly 300.
    EXPECT_EQ(stretcher.previousBlockInputOffset(), offset - 300);
}

TEST(TimeStretcher, PrimingReadsOnlyTheFramesItIsGiven)
{
    // Stands in for a signal source and records the lowest and highest frame requested; the sample
    // value itself does not matter.
    struct Recorder
    {
        std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
        std::int64_t highest = std::numeric_limits<std::int64_t>::min();

        float sample(int, std::int64_t frame)
        {
            lowest = std::min(lowest, frame);
            highest = std::max(highest, frame);
            return 0.25f;
        }
    };
    auto stretcher = stretcherAt48k();
    const int latency = stretcher.inputLatencyFrames();
    // Priming lengths below, equal to, above and far above the input latency.
    for (int frames : { 1'000, latency, latency + 700, 4 * latency })
    {
        Recorder recorder;
        stretcher.primeOutput(recorder, frames);
        EXPECT_GE(recorder.lowest, 0) << frames;
        // Priming must read no frame outside [0, frames - 1], and it must reach the last frame
        // given.
        EXPECT_EQ(recorder.highest, frames - 1) << frames;
    }
}

TEST(TimeStretcher, FormantCorrectionStaysFiniteAndAudible)
{
    const auto sawtooth = [](std::int64_t t)
    {
        // A 110 Hz sawtooth with amplitude 0.4 made from a phase in [0, 1).
        const double phase = std::fmod(110.0 * static_cast<double>(t) / rate48k, 1.0);
        return static_cast<float>(0.4 * (2.0 * phase - 1.0));
    };
    struct Case
    {
        const char* name;
        std::int64_t silentFrames;
        float formantBase;
    };
    // The cases cover a base frequency of zero, sound after 20,000 silent frames, an explicit base
    // of 110 Hz as a fraction of 48 kHz, and a tiny base of 1e-5.
    for (const Case& c : { Case { "sawtooth", 0, 0.0f }, Case { "after digital silence", 20'000, 0.0f },
                           Case { "given base frequency", 0, 110.0f / 48'000.0f },
                           Case { "base frequency below half a bin", 0, 1e-5f } })
    {
        SCOPED_TRACE(c.name);
        const auto input = makeSignal(2, 72'000,
                                      [&](int, std::int64_t t)
                                      { return t < c.silentFrames ? 0.0f : sawtooth(t - c.silentFrames); });
        auto stretcher = stretcherAt48k();
        stretcher.frequencyMultiplier = 1.5f;
        stretcher.formantCompensation = true;
        stretcher.formantBaseFrequency = c.formantBase;
        const auto output = stretch(stretcher, input, 1.0, 72'000);
        const auto out = output.channel(0);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        // A 0.4 sawtooth has an RMS of about 0.4 / √3 ≈ 0.23. The measurement starts 12,000 frames
        // after the sound begins, and must stay above 0.05 so correction cannot mute it.
        EXPECT_GT(rms(out, static_cast<std::size_t>(c.silentFrames) + 12'000, 66'000), 0.05);
    }
}

TEST(TimeStretcher, OutputAdaptersWriteTheSameFrames)
{
    const auto input = sine(2, 24'000, 500.0, rate48k);
    constexpr int frames = 4'000;
    auto planarStretcher = stretcherAt48k();
    auto interleavedStretcher = stretcherAt48k();
    auto pointerStretcher = stretcherAt48k();
    for (TimeStretcher* s : { &planarStretcher, &interleavedStretcher, &pointerStretcher })
        s->primeOutput(input, 6'000);
    std::vector<float> planar(2 * frames), interleaved(2 * frames), left(frames), right(frames);
    float* const pointers[] { left.data(), right.data() };
    // 3,000 input frames are stretched into 4,000 output frames; the planar stride equals the
    // frame count.
    planarStretcher.process(SignalFrom { input, 6'000 }, 3'000, PlanarOutput { planar.data(), frames },
                            frames);
    interleavedStretcher.process(SignalFrom { input, 6'000 }, 3'000,
                                 InterleavedOutput { interleaved.data(), 2 }, frames);
    pointerStretcher.process(SignalFrom { input, 6'000 }, 3'000, ChannelPointersOutput { pointers }, frames);
    for (int j = 0; j < frames; ++j)
    {
        // Interleaved frame j sits at 2j and 2j + 1; planar channel 1 starts at offset frames.
        ASSERT_EQ(interleaved[static_cast<std::size_t>(2 * j)], planar[static_cast<std::size_t>(j)]);
        ASSERT_EQ(interleaved[static_cast<std::size_t>(2 * j + 1)],
                  planar[static_cast<std::size_t>(frames + j)]);
        ASSERT_EQ(left[static_cast<std::size_t>(j)], planar[static_cast<std::size_t>(j)]);
        ASSERT_EQ(right[static_cast<std::size_t>(j)], planar[static_cast<std::size_t>(frames + j)]);
    }
    // Guards against all three adapters agreeing only because they wrote silence.
    EXPECT_GT(rms(left, 0, frames), 0.1);
}

TEST(TimeStretcher, AllocatesNothingOnceConfigured)
{
    const auto input =
        makeSignal(2, 120'000,
                   [](int c, std::int64_t t)
                   {
                       return static_cast<float>(0.3 * std::sin(0.02 * static_cast<double>(t) * (1 + c)) +
                                                 0.1 * std::sin(0.31 * static_cast<double>(t)));
                   });
    struct Setting
    {
        float multiplier;
        bool formants;
        bool map;
    };
    // The settings are plain, formant correction with a 1.5 multiplier, and a frequency map. The
    // ratios cover both sides of 2, where random offsets start.
    for (const Setting& setting :
         { Setting { 1.0f, false, false }, Setting { 1.5f, true, false }, Setting { 1.0f, false, true } })
        for (double ratio : { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0 })
        {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " multiplier " << setting.multiplier);
            auto stretcher = stretcherAt48k();
            stretcher.frequencyMultiplier = setting.multiplier;
            stretcher.formantCompensation = setting.formants;
            if (setting.map)
                stretcher.frequencyMap = [](float f) { return f * 0.75f; };
            std::vector<float> out(2 * 256);
            // The counter starts after configuration, so reset, priming, processing and seek must
            // all run without allocating.
            AllocationCounter counter;
            stretcher.reset();
            stretcher.primeOutput(input, 6'000);
            std::int64_t consumed = 6'000;
            for (int call = 0; call < 60; ++call)
            {
                // Input per call keeps 256 output frames at the given ratio; for example 256 / 1.5
                // = 170.67, which rounds to 171.
                const auto count = static_cast<int>(std::lround(256 / ratio));
                stretcher.process(SignalFrom { input, consumed }, count, PlanarOutput { out.data(), 256 },
                                  256);
                consumed += count;
            }
            stretcher.seek(input, 30'000, 1.0f);
            stretcher.process(SignalFrom { input, 30'000 }, 256, PlanarOutput { out.data(), 256 }, 256);
            EXPECT_EQ(counter.allocations(), 0u);
        }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
