#pragma once

#include "audio/dsp/RealFft.h"

#include <cstddef>
#include <vector>

namespace quillvane
{

// One channel's pitch for one frame.
struct PitchEstimate
{
    double pitch = 0.0; // fractional MIDI note
    double confidence = 0.0;
    double rms = 0.0;
    bool isVoiced = false;
};

// A normalised-difference pitch detector over windows of N samples at the analysis rate: the
// first dip of the cumulative-mean-normalised difference below 0.16, moved to a multiple of its
// lag when that dip is much deeper (octave errors), refined by parabolic interpolation, and
// accepted only when the window carries real energy at the found fundamental. The correlation
// runs through one real FFT of size F >= W + N, so nothing wraps around.
//
// The constructor allocates everything; detect allocates nothing.
class PitchDetector
{
public:
    PitchDetector(double analysisRate, double minPitchHz, double maxPitchHz, std::size_t windowSamples);

    // `samples` holds N values and is made mean-free in place; `threshold` is the linear RMS
    // below which the window is silent.
    [[nodiscard]] PitchEstimate detect(std::vector<double>& samples, double threshold);

    [[nodiscard]] std::size_t maximumLag() const noexcept { return maxLag; }
    [[nodiscard]] std::size_t transformSize() const noexcept { return fftSize; }

private:
    [[nodiscard]] double refinedDip(std::size_t t) const noexcept;

    double rate;
    double minPitch;
    double maxPitch;
    std::size_t n;
    std::size_t maxLag;
    std::size_t minLag;
    std::size_t compared;
    std::size_t fftSize;
    RealFft<double> fft;
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> correlation;
    std::vector<double> firstSpectrum;
    std::vector<double> secondSpectrum;
    std::vector<double> energy;
    std::vector<double> difference;
    std::vector<double> window;
    double windowSum = 0.0;
};

} // namespace quillvane
