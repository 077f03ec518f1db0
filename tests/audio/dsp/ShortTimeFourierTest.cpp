#include "audio/dsp/ShortTimeFourier.h"

#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(ShortTimeSpectrum, FftSizeFollowsTheQuarterBlock)
{
    struct Case
    {
        int block;
        int fftSize;
    };
    // 0.12 s at 44.1, 48, 8 and 96 kHz; a quarter that rounds up to 7 x c is padded to 8 x c;
    // quarters of 16 or less use a plain power of two.
    for (const Case& c :
         { Case { 5292, 6144 }, Case { 5760, 6144 }, Case { 960, 1024 }, Case { 11520, 12288 },
           Case { 896, 1024 }, Case { 64, 64 }, Case { 60, 64 }, Case { 100, 128 } })
    {
        EXPECT_EQ(ShortTimeSpectrum::fftSizeForBlock(c.block), c.fftSize) << "block " << c.block;
        EXPECT_GE(ShortTimeSpectrum::fftSizeForBlock(c.block), c.block);
    }

    ShortTimeSpectrum spectrum;
    spectrum.configure(2, 2, 5292, 1324);
    EXPECT_EQ(spectrum.fftSize(), 6144);
    EXPECT_EQ(spectrum.binCount(), 3072);
}

TEST(ShortTimeSpectrum, KaiserWindowAtOverlapFour)
{
    ShortTimeSpectrum spectrum;
    spectrum.configure(1, 1, 5292, 1324);
    spectrum.setInterval(1323);
    EXPECT_NEAR(spectrum.kaiserBeta(), 5.7356, 1e-4);
    // Symmetric about the centre, so both peaks (and the latencies built on them) sit at B/2.
    EXPECT_EQ(spectrum.synthesisPeak(), 2646);
    EXPECT_EQ(spectrum.analysisPeak(), 2646);

    // Each residue class of the hop sums to one in squares.
    const auto& window = spectrum.synthesisWindow();
    for (int i : { 0, 1, 700, 1322 })
    {
        double squares = 0.0;
        for (int j = i; j < 5292; j += 1323)
            squares += static_cast<double>(window[static_cast<std::size_t>(j)]) *
                       window[static_cast<std::size_t>(j)];
        EXPECT_NEAR(squares, 1.0, 1e-6) << "residue " << i;
    }
}

// Analysis and unchanged synthesis every h frames, the way the stretcher drives the spectrum.
void analyseAndResynthesise(ShortTimeSpectrum& spectrum, const std::vector<float>& input, int hop,
                            std::vector<float>& output)
{
    for (std::size_t start = 0; start + static_cast<std::size_t>(hop) <= input.size();
         start += static_cast<std::size_t>(hop))
    {
        spectrum.writeInput(0, 0, hop, input.data() + start);
        spectrum.advanceInput(hop);
        spectrum.analyse(0, 0);
        spectrum.synthesise(0);
        spectrum.readOutput(0, 0, hop, output.data() + start);
        spectrum.advanceOutput(hop);
    }
}

TEST(ShortTimeSpectrum, UnchangedSpectraGiveBackTheInput)
{
    constexpr int block = 5292, hop = 1323;
    ShortTimeSpectrum spectrum;
    spectrum.configure(1, 1, block, hop + 1);
    spectrum.setInterval(hop);
    spectrum.reset(0.1f);

    const std::vector<float> constant(static_cast<std::size_t>(hop * 12), 0.3f);
    std::vector<float> output(constant.size());
    {
        AllocationCounter counter;
        analyseAndResynthesise(spectrum, constant, hop, output);
        spectrum.reset(0.1f);
        EXPECT_EQ(counter.allocations(), 0u);
    }
    // Output lags input by the block's latency; once B output frames have passed every
    // preloaded product has been replaced and the constant reads back unchanged.
    for (std::size_t t = block; t < output.size(); ++t)
        ASSERT_NEAR(output[t], 0.3f, 1e-5f) << "frame " << t;
    for (float v : output)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(ShortTimeSpectrum, AnalyseWithOffsetReadsTheEarlierBlock)
{
    constexpr int block = 256, hop = 64;
    std::vector<float> input(1024);
    for (std::size_t t = 0; t < input.size(); ++t)
        input[t] = static_cast<float>(std::sin(0.05 * static_cast<double>(t * t % 977)));

    ShortTimeSpectrum later, earlier;
    for (ShortTimeSpectrum* s : { &later, &earlier })
    {
        s->configure(1, 1, block, hop + 1);
        s->setInterval(hop);
        s->reset(0.1f);
    }
    // Written in uneven pieces so the ring wraps at different places.
    later.writeInput(0, 0, 700, input.data());
    later.advanceInput(700);
    later.writeInput(0, 0, 300, input.data() + 700);
    later.advanceInput(300);
    later.analyse(0, hop);
    earlier.writeInput(0, 0, 1000 - hop, input.data());
    earlier.advanceInput(1000 - hop);
    earlier.analyse(0, 0);
    for (int k = 0; k < later.binCount(); ++k)
        ASSERT_EQ(later.spectrum(0)[k], earlier.spectrum(0)[k]) << "bin " << k;
}

TEST(ShortTimeSpectrum, ReadOutputAfterResetAndAddedSamples)
{
    ShortTimeSpectrum spectrum;
    spectrum.configure(2, 2, 960, 241);
    spectrum.setInterval(240);
    for (float weight : { 0.1f, 0.0f, 1.0f })
    {
        spectrum.reset(weight);
        std::vector<float> read(960);
        spectrum.readOutput(1, 0, 960, read.data());
        for (float v : read)
            ASSERT_TRUE(std::isfinite(v)) << "weight " << weight;

        // Samples added at any positions, the wrap included, read back as themselves.
        std::vector<float> samples(300);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.01f * static_cast<float>(i) - 1.0f;
        spectrum.addOutput(1, 800, 300, samples.data());
        std::vector<float> back(300);
        spectrum.readOutput(1, 800, 300, back.data());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(back[i], samples[i], 1e-6f * std::max(1.0f, std::abs(samples[i])))
                << "weight " << weight << " sample " << i;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
