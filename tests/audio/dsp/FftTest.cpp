/*
 * Holds the power-of-two FFT, the mixed-radix split-complex FFT and the real FFT to a
 * double-precision direct DFT on seeded random data, for float and double elements. Each
 * comparison runs forward and inverse under an allocation counter, so a sized transform must not
 * allocate. It also checks that inverse after forward gives the input scaled by n, so neither
 * direction normalises. Step tests require that running a transform one step at a time matches the
 * whole call bit for bit. The real transform is checked in both spectrum layouts, packed and
 * half-bin.
 */
#include "audio/dsp/PowerOfTwoFft.h"
#include "audio/dsp/RealFft.h"
#include "audio/dsp/SplitComplexFft.h"

#include "support/AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using Spectrum = std::vector<std::complex<double>>;

// The direct DFT in double precision, the reference every transform is held to. The phase
// t x k is reduced exactly before the angle is formed, so large sizes keep full precision.
Spectrum directDft(const std::vector<double>& re, const std::vector<double>& im, bool halfBin = false)
{
    const std::size_t n = re.size();
    Spectrum out(n);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::complex<double> sum;
        // With halfBin the bin is shifted by half a step. Doubling keeps the index an integer, so
        // bin k stands for k + 0.5 cycles over n samples, and the angle uses -pi x phase / n
        // instead of -2 pi.
        const std::size_t doubledBin = 2 * k + (halfBin ? 1 : 0);
        for (std::size_t t = 0; t < n; ++t)
        {
            // Reducing t x doubledBin modulo 2n keeps the angle within one turn. For example, n =
            // 4, k = 1, t = 3 gives phase 6 and angle -3 pi / 2.
            const std::size_t phase = (t * doubledBin) % (2 * n);
            const double angle = -std::numbers::pi * static_cast<double>(phase) / static_cast<double>(n);
            sum += std::complex<double>(re[t], im[t]) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

std::vector<double> randomValues(std::size_t n, unsigned seed)
{
    // Seeded, so every run at a given size sees the same values.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> out(n);
    for (auto& v : out)
        v = value(generator);
    return out;
}

template <typename T>
double tolerance()
{
    // Relative tolerances. Callers scale them by the spectrum's largest magnitude or by n.
    return std::is_same_v<T, float> ? 1e-5 : 1e-12;
}

double largestMagnitude(const Spectrum& spectrum)
{
    double largest = 0.0;
    for (const auto& v : spectrum)
        largest = std::max(largest, std::abs(v));
    return largest;
}

// Runs a complex transform of T on double data and compares both directions with the DFT,
// then checks inverse(forward(x)) = n x.
template <typename T, typename Fft>
void checkComplexTransform(Fft& fft, std::size_t n)
{
    SCOPED_TRACE(::testing::Message() << "size " << n << (std::is_same_v<T, float> ? " float" : " double"));
    const auto re = randomValues(n, static_cast<unsigned>(n));
    const auto im = randomValues(n, static_cast<unsigned>(n) + 7);
    std::vector<T> inRe(re.begin(), re.end()), inIm(im.begin(), im.end());
    std::vector<T> outRe(n), outIm(n), backRe(n), backIm(n);

    {
        AllocationCounter counter;
        fft.forward(inRe.data(), inIm.data(), outRe.data(), outIm.data());
        fft.inverse(outRe.data(), outIm.data(), backRe.data(), backIm.data());
        EXPECT_EQ(counter.allocations(), 0u);
    }

    const auto reference = directDft(std::vector<double>(inRe.begin(), inRe.end()),
                                     std::vector<double>(inIm.begin(), inIm.end()));
    // The bound is relative to the largest reference bin, floored at 1, so a tiny spectrum (as at
    // n = 1) is not held to an absolute 1e-12.
    const double bound = tolerance<T>() * std::max(largestMagnitude(reference), 1.0);
    for (std::size_t k = 0; k < n; ++k)
    {
        EXPECT_NEAR(outRe[k], reference[k].real(), bound) << "bin " << k;
        EXPECT_NEAR(outIm[k], reference[k].imag(), bound) << "bin " << k;
    }
    // The inverse is unnormalised, so the round trip yields n x and its error bound grows with n.
    const double roundTrip = tolerance<T>() * static_cast<double>(n) * 2.0;
    for (std::size_t t = 0; t < n; ++t)
    {
        EXPECT_NEAR(backRe[t], static_cast<double>(n) * inRe[t], roundTrip) << "sample " << t;
        EXPECT_NEAR(backIm[t], static_cast<double>(n) * inIm[t], roundTrip) << "sample " << t;
    }
}

template <typename T>
class ComplexFftTest : public ::testing::Test
{
};

using Elements = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ComplexFftTest, Elements);

TYPED_TEST(ComplexFftTest, PowerOfTwoSizesMatchTheDirectTransform)
{
    // Size 1 is the degenerate transform, whose only bin equals its input.
    for (std::size_t n : { 1u, 2u, 4u, 8u, 32u, 1024u })
    {
        PowerOfTwoFft<TypeParam> fft;
        fft.setSize(n);
        checkComplexTransform<TypeParam>(fft, n);
    }
}

TYPED_TEST(ComplexFftTest, MixedRadixSizesMatchTheDirectTransform)
{
    // Odd parts 3 and 5 have their own stages, 7, 9 and 15 the generic one.
    for (std::size_t n : { 3u, 6u, 12u, 96u, 5u, 20u, 160u, 7u, 28u, 224u, 9u, 36u, 288u, 15u, 3072u, 64u })
    {
        SplitComplexFft<TypeParam> fft;
        fft.setSize(n);
        checkComplexTransform<TypeParam>(fft, n);
    }
}

TEST(SplitComplexFft, PlanHasOneStepForAPowerOfTwoAndRunsStepByStep)
{
    SplitComplexFft<float> whole;
    whole.setSize(64);
    // A pure power of two needs no permutation or twiddle pass, so its whole transform is a single
    // step.
    EXPECT_EQ(whole.stepCount(), 1u);

    SplitComplexFft<float> mixed;
    mixed.setSize(5 * 8);
    // permute, five sub-transforms, twiddle, radix-5 stage
    EXPECT_EQ(mixed.stepCount(), 8u);

    const auto re = randomValues(40, 3), im = randomValues(40, 4);
    std::vector<float> inRe(re.begin(), re.end()), inIm(im.begin(), im.end());
    std::vector<float> wholeRe(40), wholeIm(40), stepRe(40), stepIm(40);
    mixed.forward(inRe.data(), inIm.data(), wholeRe.data(), wholeIm.data());
    // Exact equality is required: the steps must do the same arithmetic in the same order as
    // forward, only split across calls.
    for (std::size_t s = 0; s < mixed.stepCount(); ++s)
        mixed.forwardStep(s, inRe.data(), inIm.data(), stepRe.data(), stepIm.data());
    EXPECT_EQ(stepRe, wholeRe);
    EXPECT_EQ(stepIm, wholeIm);
}

template <typename T>
class RealFftTest : public ::testing::Test
{
};

TYPED_TEST_SUITE(RealFftTest, Elements);

TYPED_TEST(RealFftTest, BothLayoutsMatchTheDirectTransformAndRoundTrip)
{
    using Layout = typename RealFft<TypeParam>::Layout;
    for (Layout layout : { Layout::halfBin, Layout::packed })
        for (std::size_t n : { 2u, 6u, 16u, 24u, 40u, 56u, 1024u, 6144u })
        {
            const bool halfBin = layout == Layout::halfBin;
            SCOPED_TRACE(::testing::Message() << (halfBin ? "halfBin " : "packed ") << n);
            RealFft<TypeParam> fft(layout);
            fft.setSize(n);
            const auto x = randomValues(n, static_cast<unsigned>(n) + 11);
            // n real inputs give n outputs: n / 2 complex bins stored as re, im pairs.
            std::vector<TypeParam> time(x.begin(), x.end()), spectrum(n), back(n);
            {
                AllocationCounter counter;
                fft.forward(time.data(), spectrum.data());
                fft.inverse(spectrum.data(), back.data());
                EXPECT_EQ(counter.allocations(), 0u);
            }

            const auto reference = directDft(std::vector<double>(time.begin(), time.end()),
                                             std::vector<double>(n, 0.0), halfBin);
            const double bound = tolerance<TypeParam>() * largestMagnitude(reference);
            for (std::size_t k = 0; k < n / 2; ++k)
            {
                std::complex<double> expected = reference[k];
                // In the packed layout, bin 0's imaginary slot carries the real Nyquist bin n / 2,
                // which has no slot of its own. Half-bin spectra have neither a DC nor a Nyquist
                // bin, so every stored bin is a plain complex value.
                if (!halfBin && k == 0)
                    expected = { reference[0].real(), reference[n / 2].real() };
                EXPECT_NEAR(spectrum[2 * k], expected.real(), bound) << "bin " << k;
                EXPECT_NEAR(spectrum[2 * k + 1], expected.imag(), bound) << "bin " << k;
            }
            for (std::size_t t = 0; t < n; ++t)
                EXPECT_NEAR(back[t], static_cast<double>(n) * time[t],
                            tolerance<TypeParam>() * static_cast<double>(n) * 2.0)
                    << "sample " << t;
        }
}

TEST(RealFft, PackedBinZeroHoldsDcAndNyquist)
{
    constexpr std::size_t n = 64;
    RealFft<float> fft(RealFft<float>::Layout::packed);
    fft.setSize(n);
    std::vector<float> spectrum(n);

    const std::vector<float> constant(n, 0.75f);
    fft.forward(constant.data(), spectrum.data());
    // A constant 0.75 sums to a DC value of 64 x 0.75 = 48, with no imaginary part.
    EXPECT_FLOAT_EQ(spectrum[0], n * 0.75f);
    EXPECT_FLOAT_EQ(spectrum[1], 0.0f);

    std::vector<float> alternating(n);
    for (std::size_t t = 0; t < n; ++t)
        alternating[t] = t % 2 == 0 ? 1.0f : -1.0f;
    fft.forward(alternating.data(), spectrum.data());
    EXPECT_FLOAT_EQ(spectrum[0], 0.0f);
    // An alternating +1, -1 signal is pure Nyquist. Summed against the (-1)^t kernel it gives n =
    // 64, carried in bin 0's second slot.
    EXPECT_FLOAT_EQ(spectrum[1], static_cast<float>(n));
}

TEST(RealFft, HalfBinCosinePutsAllEnergyInItsBin)
{
    constexpr std::size_t n = 6144;
    RealFft<float> fft(RealFft<float>::Layout::halfBin);
    fft.setSize(n);
    std::vector<float> time(n), spectrum(n);
    // Bins 0 and n / 2 - 1 are the first and last stored, the two edges of the half spectrum.
    for (std::size_t bin : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 700 }, n / 2 - 1 })
    {
        for (std::size_t t = 0; t < n; ++t)
            time[t] = static_cast<float>(std::cos(2.0 * std::numbers::pi * (static_cast<double>(bin) + 0.5) *
                                                  static_cast<double>(t) / n));
        // A cosine at bin + 0.5 cycles per n lands exactly in half-bin k = bin. Its mirror falls
        // at n - 1 - bin, outside the stored half, so the stored bin has magnitude n / 2 = 3,072
        // and every other bin is near zero.
        fft.forward(time.data(), spectrum.data());
        for (std::size_t k = 0; k < n / 2; ++k)
        {
            const double magnitude = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            if (k == bin)
                EXPECT_NEAR(magnitude, n / 2.0, 1e-5 * n) << "bin " << bin;
            else
                EXPECT_LT(magnitude, 1e-5 * n) << "bin " << k << " of a cosine at bin " << bin;
        }
    }
}

TEST(RealFft, StepsRunOneAtATimeGiveTheWholeTransform)
{
    constexpr std::size_t n = 960;
    RealFft<double> fft(RealFft<double>::Layout::halfBin);
    fft.setSize(n);
    const auto x = randomValues(n, 5);
    std::vector<double> whole(n), stepped(n), back(n), steppedBack(n);
    fft.forward(x.data(), whole.data());
    // Forward and inverse have separate step sequences, and each must reproduce its whole
    // transform exactly.
    for (std::size_t s = 0; s < fft.stepCount(); ++s)
        fft.forwardStep(s, x.data(), stepped.data());
    EXPECT_EQ(stepped, whole);
    fft.inverse(whole.data(), back.data());
    for (std::size_t s = 0; s < fft.stepCount(); ++s)
        fft.inverseStep(s, whole.data(), steppedBack.data());
    EXPECT_EQ(steppedBack, back);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
