#pragma once

#include "audio/dsp/RealFft.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace quillvane
{

// Turns a multichannel stream into windowed half-bin spectra and back. Input is kept in a
// ring per channel; analyse transforms the latest block of a channel on demand; synthesise
// overlap-adds a spectrum into an output accumulator, and readOutput divides the accumulator
// by the running sum of window products, so that analysis followed by unchanged synthesis at
// a steady hop gives back the input. The time stretcher decides when frames are analysed and
// synthesised.
//
// configure and setInterval allocate; everything else allocates nothing, takes no lock and
// throws nothing (audio thread safe).
class ShortTimeSpectrum
{
public:
    using Complex = std::complex<float>;

    // Sizes and zeroes every buffer, installs a window for an interval of B / 4 and resets
    // with weight 1. The ring holds blockFrames + extraHistoryFrames frames per channel.
    void configure(int analysisChannels, int synthesisChannels, int blockFrames, int extraHistoryFrames);

    // The hop, and the Kaiser synthesis and analysis windows built for it.
    void setInterval(int intervalFrames);

    // Clears all signal state and preloads the window products a steady stream would have
    // left, times productWeight.
    void reset(float productWeight) noexcept;

    void writeInput(int channel, int offset, int count, const float* samples) noexcept;
    void advanceInput(int frames) noexcept;

    // Windowed transform of the B input frames that end `offset` frames before the input
    // position, into the channel's spectrum.
    void analyse(int channel, int offset) noexcept;

    // Inverse transform of the channel's spectrum, windowed and added into the output from
    // the output position on; channel 0 first adds one frame's window products.
    void synthesise(int channel) noexcept;

    void addOutput(int channel, int offset, int count, const float* samples) noexcept;
    void readOutput(int channel, int offset, int count, float* samples) const noexcept;
    void advanceOutput(int frames) noexcept;

    [[nodiscard]] Complex* spectrum(int channel) noexcept
    {
        return spectra.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(bins);
    }
    [[nodiscard]] const Complex* spectrum(int channel) const noexcept
    {
        return spectra.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(bins);
    }

    [[nodiscard]] int blockFrames() const noexcept { return block; }
    [[nodiscard]] int fftSize() const noexcept { return n; }
    [[nodiscard]] int binCount() const noexcept { return bins; }
    [[nodiscard]] int intervalFrames() const noexcept { return interval; }
    [[nodiscard]] int analysisPeak() const noexcept { return analysisPeakIndex; }
    [[nodiscard]] int synthesisPeak() const noexcept { return synthesisPeakIndex; }
    [[nodiscard]] const std::vector<float>& synthesisWindow() const noexcept { return synthesisWindowValues; }
    [[nodiscard]] double kaiserBeta() const noexcept { return beta; }

    // The FFT size chosen for a block: N = 2^k x m with m in {1, 2, 3, 4, 5, 6, 8}, N >= B.
    [[nodiscard]] static int fftSizeForBlock(int blockFrames) noexcept;

private:
    void addWindowProducts() noexcept;

    int analysisChannels = 0;
    int synthesisChannels = 0;
    int block = 0;
    int ringFrames = 0;
    int n = 0;
    int bins = 0;
    int interval = 0;
    int inputPosition = 0;
    int outputPosition = 0;
    int analysisPeakIndex = 0;
    int synthesisPeakIndex = 0;
    double beta = 0.0;
    std::vector<float> inputRing;  // analysisChannels x ringFrames
    std::vector<float> output;     // synthesisChannels x block
    std::vector<float> products;   // block
    std::vector<Complex> spectra;  // max(channels) x bins
    std::vector<float> timeBuffer; // n
    std::vector<float> analysisWindow;
    std::vector<float> synthesisWindowValues;
    RealFft<float> fft { RealFft<float>::Layout::halfBin };
};

} // namespace quillvane
