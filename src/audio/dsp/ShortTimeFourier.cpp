/*
 * Keeps per-channel input rings and turns a block of them into a Kaiser-windowed half-bin
 * spectrum. Inverse transforms are overlap-added into a block-long output accumulator, and the sum
 * of window products in products divides that output on reading. inputPosition and outputPosition
 * are shared by all channels. A round therefore writes and advances input, analyses channels,
 * synthesises every synthesis channel with channel 0 first, reads output, then advances output by
 * a hop. configure and setInterval must set up windows, peaks and the FFT size before reset or any
 * transform.
 */
#include "audio/dsp/ShortTimeFourier.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillvane
{

namespace
{

// Every retired product slot starts at this value, which keeps readOutput's division finite where
// no frame has landed yet.
constexpr float productFloor = 1e-30f;

// The modified Bessel function I0 as its power series, summed while the next term is above
// 1e-4: the window's shape (and so every caller's output) depends on this truncation.
double besselI0(double z) noexcept
{
    const double quarterSquare = (z / 2.0) * (z / 2.0);
    double sum = 0.0;
    // The series term is (z/2)^(2j) / (j!)^2. Each pass adds the current term and forms the next
    // from it, starting from the j = 0 term of 1.
    double term = 1.0;
    for (int j = 1; term > 1e-4; ++j)
    {
        sum += term;
        term *= quarterSquare / (static_cast<double>(j) * static_cast<double>(j));
    }
    return sum;
}

} // namespace

int ShortTimeSpectrum::fftSizeForBlock(int blockFrames) noexcept
{
    // b is ceil(B / 4), taken as two halvings that round up; B = 1000 gives b = 250.
    const int b = ((blockFrames + 1) / 2 + 1) / 2;
    int c = 1;
    // c first rises to b or 16, whichever is smaller, then doubles until 8c >= b. So m = ceil(b /
    // c) is at most 8 and N = 4cm >= 4b >= B. For b = 250: c = 32, m = 8, N = 1024.
    while (c < b && c < 16)
        c *= 2;
    while (8 * c < b)
        c *= 2;
    int m = (b + c - 1) / c;
    // Replacing 7 by 8 keeps the odd factor of N/2 = 2cm at 1, 3 or 5. SplitComplexFft handles
    // those with its radix3 and radix5 passes rather than the generic one.
    if (m == 7)
        m = 8;
    return 4 * c * std::max(m, 1);
}

void ShortTimeSpectrum::configure(int analysisChannelCount, int synthesisChannelCount, int blockFrameCount,
                                  int extraHistoryFrames)
{
    analysisChannels = std::max(analysisChannelCount, 0);
    synthesisChannels = std::max(synthesisChannelCount, 0);
    block = std::max(blockFrameCount, 1);
    ringFrames = block + std::max(extraHistoryFrames, 0);
    n = fftSizeForBlock(block);
    bins = n / 2;
    fft.setSize(static_cast<std::size_t>(n));

    // Spectra are sized for the larger channel count, so every analysis or synthesis channel has a
    // spectrum.
    const auto channels = static_cast<std::size_t>(std::max(analysisChannels, synthesisChannels));
    inputRing.assign(static_cast<std::size_t>(analysisChannels) * static_cast<std::size_t>(ringFrames), 0.0f);
    output.assign(static_cast<std::size_t>(synthesisChannels) * static_cast<std::size_t>(block), 0.0f);
    products.assign(static_cast<std::size_t>(block), 0.0f);
    spectra.assign(channels * static_cast<std::size_t>(bins), Complex {});
    timeBuffer.assign(static_cast<std::size_t>(n), 0.0f);
    // setInterval must come before reset, which reads the windows, peaks and interval.
    setInterval(std::max(block / 4, 1));
    reset(1.0f);
}

void ShortTimeSpectrum::setInterval(int intervalFrames)
{
    interval = std::max(intervalFrames, 1);
    const double overlap = static_cast<double>(block) / static_cast<double>(interval);
    // The window parameter follows overlap = B / interval. Overlap 1 gives c = 8/16 + 1 + 0.5 = 2
    // and beta = 0, a flat window; overlap 4 gives c about 4.16 and beta about 5.7. The clamp
    // keeps c * c / 4 - 1 non-negative.
    double c = 8.0 / ((overlap + 3.0) * (overlap + 3.0)) + overlap + 0.25 * std::max(3.0 - overlap, 0.0);
    c = std::max(c, 2.0);
    beta = std::numbers::pi * std::sqrt(c * c / 4.0 - 1.0);

    const double i0Beta = besselI0(beta);
    synthesisWindowValues.assign(static_cast<std::size_t>(block), 0.0f);
    for (int i = 0; i < block; ++i)
    {
        // v spans -1 .. 1. For even B it starts at -1 and reaches 0 at i = B / 2; for odd B it is
        // symmetric about the middle sample.
        const double v = block % 2 == 0 ? 2.0 * i / block - 1.0 : (2.0 * i + 1.0) / block - 1.0;
        synthesisWindowValues[static_cast<std::size_t>(i)] =
            static_cast<float>(besselI0(beta * std::sqrt(std::max(1.0 - v * v, 0.0))) / i0Beta);
    }

    // Each residue class of the hop sums to one in squares, so analysis x synthesis over all
    // overlapping frames is flat.
    for (int i = 0; i < std::min(interval, block); ++i)
    {
        double squares = 0.0;
        for (int j = i; j < block; j += interval)
            squares += static_cast<double>(synthesisWindowValues[static_cast<std::size_t>(j)]) *
                       synthesisWindowValues[static_cast<std::size_t>(j)];
        // When interval >= B each class has one member, so the window becomes all ones.
        const auto scale = static_cast<float>(1.0 / std::sqrt(squares));
        for (int j = i; j < block; j += interval)
            synthesisWindowValues[static_cast<std::size_t>(j)] *= scale;
    }
    analysisWindow = synthesisWindowValues;

    auto peakOf = [this](const std::vector<float>& window)
    {
        // Only a strictly larger value replaces the candidate, so a tie with the middle sample
        // keeps the middle.
        int peak = block / 2;
        for (int i = 0; i < block; ++i)
            if (window[static_cast<std::size_t>(i)] > window[static_cast<std::size_t>(peak)])
                peak = i;
        return peak;
    };
    synthesisPeakIndex = peakOf(synthesisWindowValues);
    analysisPeakIndex = peakOf(analysisWindow);
}

void ShortTimeSpectrum::reset(float productWeight) noexcept
{
    // The write position starts B frames in, so a first analyse with offset 0 reads ring frames 0
    // .. B - 1. With no extra history this position is 0.
    inputPosition = block % ringFrames;
    outputPosition = 0;
    std::fill(inputRing.begin(), inputRing.end(), 0.0f);
    std::fill(output.begin(), output.end(), 0.0f);
    std::fill(spectra.begin(), spectra.end(), Complex {});
    std::fill(products.begin(), products.end(), 0.0f);
    // One frame's products are added at positions 0 .. B - 1. The backward loop then makes
    // products[i] the sum of them at i, i + interval, i + 2 interval, ..., which is what earlier
    // frames one, two, ... hops back leave. Walking downward means products[i + interval] already
    // holds its own sum.
    addWindowProducts();
    for (int i = block - interval - 1; i >= 0; --i)
        products[static_cast<std::size_t>(i)] += products[static_cast<std::size_t>(i + interval)];
    for (float& product : products)
        product = productWeight * product + productFloor;
    // Moves the output position one hop on, zeroing that hop and setting its products to the
    // floor.
    advanceOutput(interval);
}

void ShortTimeSpectrum::writeInput(int channel, int offset, int count, const float* samples) noexcept
{
    float* ring = inputRing.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(ringFrames);
    // The double modulo maps negative offsets into the ring: with 10 frames, position 3 and offset
    // -4, writing starts at frame 9.
    int p = (inputPosition + offset % ringFrames + ringFrames) % ringFrames;
    for (int i = 0; i < count; ++i)
    {
        ring[p] = samples[i];
        if (++p == ringFrames)
            p = 0;
    }
}

void ShortTimeSpectrum::advanceInput(int frames) noexcept
{
    inputPosition = ((inputPosition + frames) % ringFrames + ringFrames) % ringFrames;
}

void ShortTimeSpectrum::analyse(int channel, int offset) noexcept
{
    const float* ring =
        inputRing.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(ringFrames);
    // Starts B + offset frames behind the write position, wrapped into the ring.
    int p = ((inputPosition + 2 * ringFrames - block - offset) % ringFrames + ringFrames) % ringFrames;
    const int a = analysisPeakIndex;
    // Indices the windowed block does not reach stay zero as padding up to N.
    std::fill(timeBuffer.begin(), timeBuffer.end(), 0.0f);
    // The anti-periodic half-bin transform wants the peak at index 0: what comes before it
    // wraps to the end with its sign turned.
    for (int i = 0; i < block; ++i)
    {
        const float value = ring[p] * analysisWindow[static_cast<std::size_t>(i)];
        if (i >= a)
            timeBuffer[static_cast<std::size_t>(i - a)] = value;
        else
            timeBuffer[static_cast<std::size_t>(n + i - a)] = -value;
        if (++p == ringFrames)
            p = 0;
    }
    // std::complex<float> is laid out as two floats, so the spectrum array serves as the
    // interleaved re, im output that the FFT writes.
    fft.forward(timeBuffer.data(), reinterpret_cast<float*>(spectrum(channel)));
}

void ShortTimeSpectrum::synthesise(int channel) noexcept
{
    // Products are added once per frame, not per channel, so every channel of a frame must be
    // synthesised before advanceOutput moves the position.
    if (channel == 0)
        addWindowProducts();
    fft.inverse(reinterpret_cast<const float*>(spectrum(channel)), timeBuffer.data());
    float* out = output.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(block);
    const int s = synthesisPeakIndex;
    int p = outputPosition;
    for (int i = 0; i < block; ++i)
    {
        // Undoes the rotation with the synthesis peak. Index i reads timeBuffer[i - s], and
        // indices before the peak come from the end with the sign turned back.
        const float value = i >= s ? timeBuffer[static_cast<std::size_t>(i - s)]
                                   : -timeBuffer[static_cast<std::size_t>(n + i - s)];
        out[p] += synthesisWindowValues[static_cast<std::size_t>(i)] * value;
        if (++p == block)
            p = 0;
    }
}

void ShortTimeSpectrum::addWindowProducts() noexcept
{
    // Input index j sits at timeBuffer[j - a] and output index i reads timeBuffer[i - s], so
    // output i carries input i - d. The loop range keeps i - d inside 0 .. B - 1, and the gain n
    // matches the factor N left by inverse after forward.
    const int d = synthesisPeakIndex - analysisPeakIndex;
    const auto gain = static_cast<float>(n);
    const int end = std::min(block + d, block);
    for (int i = std::max(d, 0); i < end; ++i)
    {
        const int p = (outputPosition + i) % block;
        products[static_cast<std::size_t>(p)] += synthesisWindowValues[static_cast<std::size_t>(i)] *
                                                 analysisWindow[static_cast<std::size_t>(i - d)] * gain;
    }
}

void ShortTimeSpectrum::addOutput(int channel, int offset, int count, const float* samples) noexcept
{
    float* out = output.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(block);
    // Added samples are scaled by the products so that readOutput's division returns them
    // unchanged.
    int p = (outputPosition + offset % block + block) % block;
    for (int i = 0; i < count; ++i)
    {
        out[p] += samples[i] * products[static_cast<std::size_t>(p)];
        if (++p == block)
            p = 0;
    }
}

void ShortTimeSpectrum::readOutput(int channel, int offset, int count, float* samples) const noexcept
{
    const float* out = output.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(block);
    int p = (outputPosition + offset % block + block) % block;
    for (int i = 0; i < count; ++i)
    {
        // Dividing by the accumulated window products removes both the window shape and the FFT
        // gain.
        samples[i] = out[p] / products[static_cast<std::size_t>(p)];
        if (++p == block)
            p = 0;
    }
}

void ShortTimeSpectrum::advanceOutput(int frames) noexcept
{
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < synthesisChannels; ++c)
            output[static_cast<std::size_t>(c) * static_cast<std::size_t>(block) +
                   static_cast<std::size_t>(outputPosition)] = 0.0f;
        // The retired slot will later be reached by a new frame, so it restarts empty with the
        // floor as its product.
        products[static_cast<std::size_t>(outputPosition)] = productFloor;
        if (++outputPosition == block)
            outputPosition = 0;
    }
}

} // namespace quillvane
