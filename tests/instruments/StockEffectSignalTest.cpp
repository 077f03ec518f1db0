/*
 * Signal tests for the stock effects, run through StockProcessor on both the Classic and Studio
 * engines. Each test builds a processor with prepared, which sets the engine through "character"
 * and the plain parameter values before prepareToPlay. It then feeds a mono or stereo signal
 * through processInBlocks and checks the output sample by sample against a value worked out from
 * the settings, such as a delay in samples, a decibel gain or a reference biquad chain. Tests that
 * attach a FixedPlayHead detach it before the head goes out of scope. Gain-reduction meters are
 * read twice, since a read returns the value and then clears it.
 */
#include "instruments/StockProcessor.h"

#include "StockProcessorTesting.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// All positions below are in samples at 48 kHz, where 1 ms is 48 samples.
constexpr double rate = 48'000.0;

// Uniform noise in ±0.8 from a fixed seed, so repeated calls with the same seed give identical
// input.
std::vector<float> noise(std::size_t count, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> amplitude(-0.8f, 0.8f);
    std::vector<float> samples(count);
    for (auto& sample : samples)
        sample = amplitude(random);
    return samples;
}

// A unit impulse: 1 at sample 0 and silence after it, which assumes count is at least 1.
std::vector<float> impulse(std::size_t count)
{
    std::vector<float> samples(count, 0.0f);
    samples[0] = 1.0f;
    return samples;
}

// A prepared processor of the effect on the chosen engine, with plain values set before
// preparation so the first block starts from them.
StockProcessor& prepared(std::unique_ptr<StockProcessor>& holder, const std::string& effect, bool studio,
                         std::initializer_list<std::pair<const char*, float>> values = {})
{
    // Replaces whatever the holder owned; the returned reference is valid as long as the holder
    // keeps the processor.
    holder = std::make_unique<StockProcessor>(effect);
    // "character" 0 selects Classic and 1 selects Studio.
    setPlain(*holder, "character", studio ? 1.0f : 0.0f);
    for (const auto& [id, value] : values)
        setPlain(*holder, id, value);
    holder->prepareToPlay(rate, 512);
    return *holder;
}

// Runs each TEST_P once per engine, false for Classic and true for Studio; holder keeps the
// processor alive for the whole test.
class BothEngines : public ::testing::TestWithParam<bool>
{
protected:
    bool studio() const { return GetParam(); }
    std::unique_ptr<StockProcessor> holder;
};

INSTANTIATE_TEST_SUITE_P(Engines, BothEngines, ::testing::Values(false, true),
                         [](const auto& engine) { return engine.param ? "Studio" : "Classic"; });

TEST_P(BothEngines, LimiterOutputsAFullScaleSampleAtTheCeiling64SamplesLater)
{
    auto& limiter = prepared(holder, "limiter", studio());
    const auto output = processInBlocks(limiter, mono(impulse(1'024)));
    // The −1 dB ceiling is 10^(−1/20), about 0.891 of full scale.
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    for (std::size_t i = 0; i < output.left.size(); ++i)
    {
        // The full-scale impulse comes out at sample 64, brought down to the ceiling, and nowhere
        // else. So the limiter looks 64 samples ahead and leaves silence untouched.
        EXPECT_NEAR(output.left[i], i == 64 ? ceiling : 0.0f, 1e-6f) << i;
        EXPECT_NEAR(output.right[i], i == 64 ? ceiling : 0.0f, 1e-6f) << i;
    }
    // Bringing 1.0 down to the ceiling is 1 dB of reduction; the second read returns 0 because
    // reading clears the meter.
    EXPECT_NEAR(limiter.gainReductionMeter()(), 1.0f, 1e-4f);
    EXPECT_EQ(limiter.gainReductionMeter()(), 0.0f);
}

TEST_P(BothEngines, SyncedWholeNoteDelaysTwoSecondsAt120BpmWithoutAPlayHead)
{
    // Division 0 is a whole note. With no play head the tempo is taken as 120 BPM, so four beats
    // of 0.5 s give 2 s, which is 96,000 samples. The input runs 512 samples past that so the echo
    // lands inside it.
    auto& delay = prepared(holder, "delay", studio(),
                           { { "sync", 1.0f }, { "division", 0.0f }, { "mix", 1.0f }, { "feedback", 0.0f } });
    const auto output = processInBlocks(delay, mono(impulse(96'512)));
    for (std::size_t i = 0; i < output.left.size(); ++i)
    {
        if (output.left[i] != 0.0f)
        {
            EXPECT_EQ(i, 96'000u);
        }
    }
    // With feedback 0 and mix 1, the single echo arrives at full level on both channels.
    EXPECT_EQ(output.left[96'000], 1.0f);
    EXPECT_EQ(output.right[96'000], 1.0f);
}

TEST_P(BothEngines, SaturationAtMixZeroDelaysTheInputOneSampleTimesTheOutputGain)
{
    auto& saturation = prepared(holder, "saturation", studio(), { { "mix", 0.0f }, { "output", -6.0f } });
    // The −6 dB output setting is a gain of about 0.501.
    const float gain = std::pow(10.0f, parameterOf(saturation, "output").get() / 20.0f);
    const auto input = noise(2'000);
    const auto output = processInBlocks(saturation, mono(input));
    // Even at mix 0 the path is one sample late. The first output is 0 and each later one is the
    // previous input times the gain.
    EXPECT_EQ(output.left[0], 0.0f);
    for (std::size_t i = 1; i < input.size(); ++i)
        EXPECT_NEAR(output.left[i], input[i - 1] * gain, 1e-6f) << i;
}

TEST_P(BothEngines, EqAtZeroDecibelsLeavesTheSignalAlone)
{
    // The band gains are left unset and only the centre frequency moves, which must not change the
    // signal at all.
    auto& eq = prepared(holder, "eq", studio(), { { "frequency", 3'000.0f } });
    const auto input = noise(4'800);
    const auto output = processInBlocks(eq, mono(input));
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output.left[i], input[i], 1e-6f) << i;
}

TEST_P(BothEngines, EqBoostsTheLowShelf)
{
    auto& eq = prepared(holder, "eq", studio(), { { "low", 12.0f } });
    // A 30 Hz sine sits well inside the shelf: about +12 dB once settled.
    std::vector<float> sine(48'000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 30.0 * i / rate));
    const auto output = processInBlocks(eq, mono(sine));
    float peak = 0.0f;
    // Only the second half is measured, after the filter has settled.
    for (std::size_t i = 24'000; i < output.left.size(); ++i)
        peak = std::max(peak, std::abs(output.left[i]));
    // A +12 dB shelf should lift the 0.05 sine to about 0.2.
    EXPECT_NEAR(20.0f * std::log10(peak / 0.05f), 12.0f, 0.5f);
}

TEST(StockEffectSignal, StudioEqRunsEachChannelThroughTheThreeSectionsExactly)
{
    std::unique_ptr<StockProcessor> holder;
    auto& eq = prepared(holder, "eq", true,
                        { { "low", 7.5f }, { "mid", -5.0f }, { "high", 4.0f }, { "frequency", 2'500.0f } });
    // Different seeds for left and right, so any state shared between channels would show in the
    // output.
    const StereoSignal input { noise(3'000, 11), noise(3'000, 12) };
    // 700-sample blocks put block edges mid-signal, so filter state must carry across them.
    const auto output = processInBlocks(eq, input, 700);

    // Settled values: the sections never change, and each channel keeps its own states.
    for (const bool left : { true, false })
    {
        // A fresh chain per channel is designed with the same gains and the 120 Hz and 7 kHz shelf
        // corners, run in double and rounded to float at the end. Exact equality means the
        // processor does the same arithmetic in the same order.
        std::array<BiquadSection, 3> sections {};
        designLowShelf(sections[0], 7.5, 120.0, rate);
        designPeak(sections[1], -5.0, 2'500.0, rate);
        designHighShelf(sections[2], 4.0, 7'000.0, rate);
        const auto& in = left ? input.left : input.right;
        const auto& out = left ? output.left : output.right;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            double x = in[i];
            for (auto& section : sections)
                x = section.process(x);
            ASSERT_EQ(out[i], static_cast<float>(x)) << (left ? "left " : "right ") << i;
        }
    }
}

TEST(StockEffectSignal, StudioEqFollowsAChangedGain)
{
    std::unique_ptr<StockProcessor> holder;
    auto& eq = prepared(holder, "eq", true, { { "low", 12.0f } });
    std::vector<float> sine(24'000);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.05f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 30.0 * i / rate));
    const auto peakDecibels = [&](const StereoSignal& output)
    {
        float peak = 0.0f;
        // Each run is measured from sample 12,000, after the shelf has settled.
        for (std::size_t i = 12'000; i < output.left.size(); ++i)
            peak = std::max(peak, std::abs(output.left[i]));
        return 20.0f * std::log10(peak / 0.05f);
    };
    EXPECT_NEAR(peakDecibels(processInBlocks(eq, mono(sine))), 12.0f, 0.5f);
    // The second run continues on the same processor, so the new −12 dB gain must take hold
    // without a new preparation.
    setPlain(eq, "low", -12.0f);
    EXPECT_NEAR(peakDecibels(processInBlocks(eq, mono(sine))), -12.0f, 0.5f);
}

TEST_P(BothEngines, CompressorAtRatioOneNeverReducesGain)
{
    // At a 1:1 ratio no gain is taken, however far the signal goes above the −60 dB threshold.
    auto& compressor =
        prepared(holder, "compressor", studio(), { { "ratio", 1.0f }, { "threshold", -60.0f } });
    const auto input = noise(4'800);
    const auto output = processInBlocks(compressor, mono(input));
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output.left[i], input[i], 1e-6f) << i;
    EXPECT_EQ(compressor.gainReductionMeter()(), 0.0f);
}

TEST_P(BothEngines, GateAtDepthZeroIsUnity)
{
    // Depth 0 must leave the signal bit for bit unchanged, whatever the duty.
    auto& gate = prepared(holder, "gate", studio(), { { "depth", 0.0f }, { "duty", 0.3f } });
    const auto input = noise(48'000);
    const auto output = processInBlocks(gate, mono(input));
    EXPECT_EQ(output.left, input);
    EXPECT_EQ(output.right, input);
}

TEST_P(BothEngines, GateClosesForTheLastPartOfEachCycleAndContinuesAcrossBlocks)
{
    // Quarter notes at 120 BPM: cycles of 24,000 samples, the last 5 % (1,200 samples) closed.
    // The rhythm must not depend on how the host cuts the blocks.
    for (const int blockSize : { 512, 72'000 })
    {
        // A fresh processor per block size, so both runs start from the same state.
        std::unique_ptr<StockProcessor> gate;
        auto& processor =
            prepared(gate, "gate", studio(),
                     { { "division", 2.0f }, { "duty", 0.95f }, { "depth", 1.0f }, { "smooth", 0.1f } });
        const auto output = processInBlocks(processor, mono(std::vector<float>(72'000, 1.0f)), blockSize);
        for (const std::size_t cycle : { 0u, 24'000u, 48'000u })
        {
            // Sample 12,000 is mid-cycle and 22,750 falls just before the close at 22,800, so both
            // should be open. Samples 22,900 and 23,950 should be closed. 100 samples into the
            // next cycle the gate is open again.
            EXPECT_NEAR(output.left[cycle + 12'000], 1.0f, 1e-6f) << cycle << " " << blockSize;
            EXPECT_NEAR(output.left[cycle + 22'750], 1.0f, 1e-6f) << cycle << " " << blockSize;
            EXPECT_LT(output.left[cycle + 22'900], 1e-4f) << cycle << " " << blockSize;
            EXPECT_LT(output.left[cycle + 23'950], 1e-4f) << cycle << " " << blockSize;
        }
        EXPECT_GT(output.left[24'100], 0.999f) << blockSize;
    }
}

TEST_P(BothEngines, HostTempoIsClampedTo1000Bpm)
{
    // Builds a fresh gate at the given tempo and returns its output for a constant input of 1,
    // whose shape follows the gate cycle.
    const auto run = [this](double bpm)
    {
        std::unique_ptr<StockProcessor> gate;
        FixedPlayHead head(bpm);
        auto& processor = prepared(gate, "gate", studio(), { { "division", 4.0f }, { "smooth", 0.1f } });
        processor.setPlayHead(&head);
        auto output = processInBlocks(processor, mono(std::vector<float>(4'800, 1.0f)));
        // The head is destroyed before the processor, so the processor must stop pointing at it
        // first.
        processor.setPlayHead(nullptr);
        return output.left;
    };
    // 1,500 BPM gives the same output as 1,000 and 900 does not, so the cap sits at 1,000.
    EXPECT_EQ(run(1'500.0), run(1'000.0));
    EXPECT_NE(run(900.0), run(1'000.0));
    // A tempo that is not a number is ignored: 120 BPM.
    EXPECT_EQ(run(std::nan("")), run(120.0));
}

TEST_P(BothEngines, GateFollowsTheHostsMusicalPosition)
{
    // Quarter-note cycles, half open: a host at beat 0.75 starts in the closed half.
    std::unique_ptr<StockProcessor> holderAt;
    FixedPlayHead head(120.0, 0.75);
    auto& gate = prepared(holderAt, "gate", studio(), { { "division", 2.0f }, { "smooth", 0.1f } });
    gate.setPlayHead(&head);
    const auto output = processInBlocks(gate, mono(std::vector<float>(512, 1.0f)));
    gate.setPlayHead(nullptr);
    // A beat at 120 BPM is 24,000 samples, so the 512-sample block only moves from beat 0.75 to
    // about 0.77 and stays in the closed half.
    EXPECT_LT(output.left[511], 1e-4f);
}

TEST_P(BothEngines, BitcrusherQuantisesAndHolds)
{
    auto& crusher = prepared(holder, "bitcrusher", studio(),
                             { { "bits", 2.0f }, { "downsample", 1.0f }, { "mix", 1.0f } });
    const auto output = processInBlocks(crusher, mono(noise(1'000)));
    for (const float sample : output.left)
        EXPECT_EQ(std::fmod(sample, 0.5f), 0.0f) << sample;

    std::unique_ptr<StockProcessor> holding;
    auto& held = prepared(holding, "bitcrusher", studio(),
                          { { "bits", 24.0f }, { "downsample", 4.0f }, { "mix", 1.0f } });
    const auto input = noise(1'000);
    const auto steps = processInBlocks(held, mono(input));
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_NEAR(steps.left[i], input[i - i % 4], 1e-6f) << i;
}

TEST_P(BothEngines, ChorusAtDepthZeroIsAFixedTwelveMillisecondDelay)
{
    auto& chorus = prepared(holder, "chorus", studio(), { { "depth", 0.0f }, { "mix", 0.5f } });
    const auto input = noise(4'000);
    const auto output = processInBlocks(chorus, mono(input));
    // The mix is read back from the parameter, so the expected blend uses exactly the stored
    // value.
    const float mix = parameterOf(chorus, "mix").get();
    // Depth 0 fixes the delay at 12 ms, 576 samples. From there on, each output blends the delayed
    // sample and the dry one by the mix.
    for (std::size_t i = 576; i < input.size(); ++i)
        ASSERT_NEAR(output.left[i], mix * input[i - 576] + (1.0f - mix) * input[i], 1e-5f) << i;
}

TEST_P(BothEngines, LowpassFilterPassesLowsAndCutsHighs)
{
    // The level in dB of a unit sine at the given frequency through a 1 kHz lowpass with no
    // resonance, measured after the first 0.1 s.
    const auto level = [this](double frequency)
    {
        std::unique_ptr<StockProcessor> filter;
        auto& processor =
            prepared(filter, "filter", studio(), { { "cutoff", 1'000.0f }, { "resonance", 0.0f } });
        std::vector<float> sine(9'600);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        const auto output = processInBlocks(processor, mono(sine));
        float peak = 0.0f;
        for (std::size_t i = 4'800; i < output.left.size(); ++i)
            peak = std::max(peak, std::abs(output.left[i]));
        return 20.0f * std::log10(peak);
    };
    EXPECT_NEAR(level(100.0), 0.0f, 0.5f);
    EXPECT_LT(level(10'000.0), -30.0f);
}

TEST(StockEffectSignal, FilterModeHalfwayRoundsInClassicAndBlendsInStudio)
{
    // Runs the same seed-7 noise through a filter set to one mode on one engine.
    const auto run = [](bool studio, float mode)
    {
        std::unique_ptr<StockProcessor> filter;
        auto& processor = prepared(filter, "filter", studio, { { "mode", mode } });
        return processInBlocks(processor, mono(noise(2'000))).left;
    };
    // Classic rounds mode 0.5 up, so it matches mode 1 exactly.
    EXPECT_EQ(run(false, 0.5f), run(false, 1.0f));

    const auto low = run(true, 0.0f);
    const auto high = run(true, 1.0f);
    const auto half = run(true, 0.5f);
    // Studio gives the average of the low and high outputs for the same input.
    for (std::size_t i = 0; i < half.size(); ++i)
        ASSERT_NEAR(half[i], 0.5f * (low[i] + high[i]), 1e-5f) << i;
}

TEST(StockEffectSignal, StudioCompressorKneeAtThresholdReadsOnceOnTheMeter)
{
    std::unique_ptr<StockProcessor> holder;
    auto& compressor = prepared(holder, "compressor", true, { { "ratio", 4.0f }, { "knee", 6.0f } });
    // The default threshold converted to linear, so the input sits exactly at the threshold.
    const float atThreshold = std::pow(10.0f, parameterOf(compressor, "threshold").get() / 20.0f);
    processInBlocks(compressor, mono(std::vector<float>(48'000, atThreshold)));
    const auto meter = compressor.gainReductionMeter();
    // At the threshold the signal is 3 dB into a 6 dB knee. The reduction is (1 − 1/4) × 3² / (2 ×
    // 6) = 0.75 × 9 / 12, about 0.5625 dB, and the second read shows the meter cleared.
    EXPECT_NEAR(meter(), 0.75f * 9.0f / 12.0f, 1e-4f);
    EXPECT_EQ(meter(), 0.0f);
}

TEST(StockEffectSignal, ClassicCompressorSettlesAtTheRatiosReduction)
{
    std::unique_ptr<StockProcessor> holder;
    auto& compressor = prepared(holder, "compressor", false, { { "makeup", 6.0f } });
    // 0 dBFS against -18 dB at 4:1: 13.5 dB of reduction, 6 dB made up.
    const auto output = processInBlocks(compressor, mono(std::vector<float>(24'000, 1.0f)));
    // After half a second the output has settled at −18 − 13.5 + 6 + 18 = −7.5 dB relative to full
    // scale, that is 0 dB input less 13.5 dB reduction plus 6 dB makeup.
    EXPECT_NEAR(20.0f * std::log10(output.left.back()), -7.5f, 0.01f);
    EXPECT_NEAR(compressor.gainReductionMeter()(), 13.5f, 0.01f);
}

TEST(StockEffectSignal, StudioCompressorMixBlendsTheDrySignal)
{
    std::unique_ptr<StockProcessor> holder;
    auto& compressor = prepared(holder, "compressor", true, { { "mix", 0.5f }, { "knee", 0.0f } });
    const auto output = processInBlocks(compressor, mono(std::vector<float>(24'000, 1.0f)));
    // A hard knee at 4:1 takes 13.5 dB from a 0 dB input, leaving a wet level of about 0.211. Half
    // of that plus half of the dry 1.0 is about 0.606.
    EXPECT_NEAR(output.left.back(), 0.5f * std::pow(10.0f, -13.5f / 20.0f) + 0.5f, 1e-3f);
}

TEST(StockEffectSignal, StudioRampsAChangeOver576SamplesAndClassicAppliesItAtOnce)
{
    std::unique_ptr<StockProcessor> holder;
    auto& saturation = prepared(holder, "saturation", true, { { "mix", 0.0f }, { "output", -6.0f } });
    // Converts the current output setting from decibels to a linear gain.
    const auto gainOf = [&] { return std::pow(10.0, parameterOf(saturation, "output").get() / 20.0); };
    const std::vector<float> steady(1'024, 0.5f);

    // The first block after preparation starts at the value.
    auto output = processInBlocks(saturation, mono(steady), 1'024);
    // Index 1 because of the one-sample delay. It already shows the −6 dB gain, with no ramp from
    // another value.
    EXPECT_FLOAT_EQ(output.left[1], static_cast<float>(0.5 * gainOf()));

    setPlain(saturation, "output", 0.0f);
    output = processInBlocks(saturation, mono(steady), 1'024);
    const auto target = static_cast<float>(0.5 * gainOf());
    // Studio moves from −6 to 0 dB over 576 samples (12 ms). The output stays below target up to
    // index 574 and reaches it exactly at 575.
    EXPECT_LT(output.left[0], target);
    EXPECT_LT(output.left[574], target - 1e-4f);
    EXPECT_EQ(output.left[575], target);
    EXPECT_EQ(output.left[1'023], target);

    // Classic takes the new value at once and leaves the smoother where it was ...
    useClassic(saturation);
    setPlain(saturation, "output", -12.0f);
    output = processInBlocks(saturation, mono(steady), 1'024);
    // Classic applies −12 dB from the first sample, with no ramp.
    EXPECT_FLOAT_EQ(output.left[0], static_cast<float>(0.5 * gainOf()));

    // ... so the next Studio block ramps from 0 dB again.
    setPlain(saturation, "character", 1.0f);
    output = processInBlocks(saturation, mono(steady), 1'024);
    // The smoother still holds 0 dB, so the first Studio sample is near 0.5 and the ramp down to
    // −12 dB ends at 575.
    EXPECT_GT(output.left[0], 0.49f);
    EXPECT_EQ(output.left[575], static_cast<float>(0.5 * gainOf()));

    // After a reset the values jump again.
    setPlain(saturation, "output", 0.0f);
    // reset drops the ramp, so the 0 dB set just before takes effect at once.
    saturation.reset();
    output = processInBlocks(saturation, mono(steady), 1'024);
    EXPECT_EQ(output.left[1], static_cast<float>(0.5 * gainOf()));
}

TEST(StockEffectSignal, StudioDelayCrossfadesTimeChangesOneAtATime)
{
    std::unique_ptr<StockProcessor> holder;
    auto& delay = prepared(holder, "delay", true, { { "mix", 1.0f }, { "feedback", 0.0f } });
    // The delay time in samples, floored: milliseconds × 48.
    const auto samplesOf = [&] { return std::floor(parameterOf(delay, "time").get() * 0.001 * rate); };
    constexpr double scale = 1e-5;
    // A linear ramp of 1e-5 per sample. An output of ramp[i − d] falls short of ramp[i] by d ×
    // 1e-5, so dividing by the scale reads back the delay d, and a crossfade between two taps
    // reads as their weighted average.
    std::vector<float> ramp(40'000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i * scale);

    // Processes one 480-sample block starting at `start` and returns the delay each output
    // sample shows.
    std::size_t start = 0;
    const auto block = [&]
    {
        StereoSignal signal {
            { ramp.begin() + static_cast<long>(start), ramp.begin() + static_cast<long>(start) + 480 }, {}
        };
        signal.right = signal.left;
        const auto output = processInBlocks(delay, signal, 480);
        std::vector<double> delays;
        for (std::size_t i = 0; i < 480; ++i)
            delays.push_back((ramp[start + i] - output.left[i]) / scale);
        start += 480;
        return delays;
    };

    const double first = samplesOf();
    // 63 blocks of 480 samples run before the first measurement, so the line is well filled and
    // steady.
    while (start < 30'240)
        block();
    EXPECT_NEAR(block().back(), first, 0.05);

    setPlain(delay, "time", 500.0f);
    const double second = samplesOf();
    const auto fadeStart = block();
    EXPECT_NEAR(fadeStart[0], first, 0.05);
    // The fade lasts 1,440 samples (30 ms, three blocks). Sample 240 of its first block has moved
    // 240/1,440 of the way.
    EXPECT_NEAR(fadeStart[240], first + (second - first) * 240.0 / 1'440.0, 0.05);

    // A change during the fade waits for it to end.
    setPlain(delay, "time", 250.0f);
    const double third = samplesOf();
    // Second block of the first fade; the new 250 ms does not interrupt it.
    block();
    const auto fadeEnd = block();
    // The last sample of the third block is the 1,440th of the fade, one step short of the second
    // time.
    EXPECT_NEAR(fadeEnd[479], first + (second - first) * 1'439.0 / 1'440.0, 0.05);
    const auto nextFade = block();
    // Only after the first fade ends does the next start, from 500 ms toward 250.
    EXPECT_NEAR(nextFade[0], second, 0.05);
    EXPECT_NEAR(nextFade[360], second + (third - second) * 360.0 / 1'440.0, 0.05);
    block();
    block();
    const auto settled = block();
    // Three blocks, 1,440 samples, after the second fade began, the delay sits at the third time.
    EXPECT_NEAR(settled[0], third, 0.05);
}

TEST(StockEffectSignal, ReverbAtMixZeroInTheStudioEngineIsDry)
{
    std::unique_ptr<StockProcessor> holder;
    auto& reverb = prepared(holder, "reverb", true, { { "mix", 0.0f } });
    const auto input = noise(2'000);
    // Mix 0 must give back the input exactly, with no reverb tail mixed in.
    EXPECT_EQ(processInBlocks(reverb, mono(input)).left, input);
}

TEST(StockEffectSignal, DelayOfASyncedWholeNoteAt4BpmIsClampedToTheLine)
{
    for (const bool studio : { false, true })
    {
        std::unique_ptr<StockProcessor> holder;
        // At 4 BPM a beat is 15 s, so a whole note of four beats asks for 60 s of delay.
        FixedPlayHead head(4.0);
        auto& delay =
            prepared(holder, "delay", studio, { { "sync", 1.0f }, { "division", 0.0f }, { "mix", 1.0f } });
        delay.setPlayHead(&head);
        // 1,024 samples is far shorter than any delay the line can hold, so all output must be
        // silent.
        const auto output = processInBlocks(delay, mono(noise(1'024)));
        delay.setPlayHead(nullptr);
        // Sixty seconds do not fit: the longest delay the line holds, so nothing comes out yet.
        for (const float sample : output.left)
            ASSERT_EQ(sample, 0.0f);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
