/*
 * Estimates one channel's pitch per window with a normalised-difference method. The constructor
 * derives the lag range from the pitch limits, sizes the FFT so the correlation of a W-sample
 * segment against the whole window cannot wrap, and builds a Hann window. detect reuses all
 * buffers: it removes the mean, gates on RMS, builds the difference function from prefix energies
 * and the FFT correlation, picks and refines a dip, and confirms it with a windowed DFT at the
 * found frequency.
 */
#include "audio/pitch/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillvane
{

PitchDetector::PitchDetector(double analysisRate, double minPitchHz, double maxPitchHz,
                             std::size_t windowSamples)
    : rate(analysisRate)
    , minPitch(minPitchHz)
    , maxPitch(maxPitchHz)
    , n(windowSamples)
    , maxLag(static_cast<std::size_t>(std::ceil(analysisRate / minPitchHz)))
    , minLag(std::max<std::size_t>(2, static_cast<std::size_t>(std::floor(analysisRate / maxPitchHz))))
    , compared(windowSamples - maxLag - 1)
    , fftSize(1)
    , fft(RealFft<double>::Layout::packed)
{
    // Smallest power of two at least W + N; e.g. W = 399 and N = 600 give 1,024.
    while (fftSize < compared + n)
        fftSize *= 2;
    fft.setSize(fftSize);
    first.assign(fftSize, 0.0);
    second.assign(fftSize, 0.0);
    correlation.assign(fftSize, 0.0);
    firstSpectrum.assign(fftSize, 0.0);
    secondSpectrum.assign(fftSize, 0.0);
    energy.assign(n + 1, 0.0);
    difference.assign(maxLag + 1, 1.0);
    window.resize(n);
    for (std::size_t j = 0; j < n; ++j)
    {
        // A symmetric Hann window; windowSum turns the windowed DFT below into an amplitude.
        window[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                         static_cast<double>(n - 1));
        windowSum += window[j];
    }
}

// Depth at the vertex of the parabola through t - 1, t and t + 1, here - (before - after)² /
// (8·curvature), with the shift clamped to half a lag and the depth to 0; a flat or concave triple
// returns here unchanged.
double PitchDetector::refinedDip(std::size_t t) const noexcept
{
    const double before = difference[t - 1];
    const double here = difference[t];
    const double after = difference[t + 1];
    const double curvature = before - 2.0 * here + after;
    const double shift = curvature > 1e-20 ? std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5) : 0.0;
    return std::max(0.0, here - 0.25 * (before - after) * shift);
}

PitchEstimate PitchDetector::detect(std::vector<double>& x, double threshold)
{
    PitchEstimate estimate;
    double mean = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        mean += x[j];
    mean /= static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
        x[j] -= mean;
        squares += x[j] * x[j];
    }
    estimate.rms = std::sqrt(squares / static_cast<double>(n));
    // Below the threshold only rms is filled; pitch stays 0 and isVoiced false.
    if (threshold > estimate.rms)
        return estimate;

    // Prefix sums of squares give each shifted segment's energy by one subtraction.
    energy[0] = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        energy[j + 1] = energy[j] + x[j] * x[j];

    std::fill(first.begin(), first.end(), 0.0);
    std::fill(second.begin(), second.end(), 0.0);
    std::copy_n(x.begin(), compared, first.begin());
    std::copy_n(x.begin(), n, second.begin());
    fft.forward(first.data(), firstSpectrum.data());
    fft.forward(second.data(), secondSpectrum.data());
    // second x conj(first); the packed bin 0 holds two real values, DC and Nyquist.
    secondSpectrum[0] *= firstSpectrum[0];
    secondSpectrum[1] *= firstSpectrum[1];
    for (std::size_t k = 1; k < fftSize / 2; ++k)
    {
        const double ar = firstSpectrum[2 * k];
        const double ai = firstSpectrum[2 * k + 1];
        const double br = secondSpectrum[2 * k];
        const double bi = secondSpectrum[2 * k + 1];
        secondSpectrum[2 * k] = br * ar + bi * ai;
        secondSpectrum[2 * k + 1] = bi * ar - br * ai;
    }
    fft.inverse(secondSpectrum.data(), correlation.data());
    // scale removes the transform size, so correlation[t] * scale is the sum over j < W of
    // x[j]·x[j + t].
    const double scale = 1.0 / static_cast<double>(fftSize);

    difference[0] = 1.0;
    double sum = 0.0;
    for (std::size_t t = 1; t <= maxLag; ++t)
    {
        // d(t) is the sum over j < W of (x[j] - x[j + t])², expanded as the two segment energies
        // minus twice the correlation and clamped at 0 against rounding.
        const double d =
            std::max(0.0, energy[compared + t] - energy[t] + energy[compared] - 2.0 * correlation[t] * scale);
        sum += d;
        // Cumulative-mean normalisation t·d(t) / (d(1) + … + d(t)); a near-zero running sum gives
        // 1, which no dip test accepts.
        difference[t] = sum > 1e-25 ? static_cast<double>(t) * d / sum : 1.0;
    }

    std::size_t k = 0;
    // The first local minimum below 0.16 in the lag range; if none is found k stays 0 and the
    // window is unvoiced.
    for (std::size_t t = minLag; t < maxLag; ++t)
        if (difference[t] < 0.16 && difference[t] <= difference[t - 1] && difference[t] < difference[t + 1])
        {
            k = t;
            break;
        }
    if (k == 0)
        return estimate;

    // Unless the dip is already near 0, lags of 2–4 times k0, within ±l of each, may replace it
    // when their refined depth is under 22% of the current choice's; a longer lag is a lower
    // pitch, which corrects an octave-too-high pick. The search stops once l·k0 reaches maxLag -
    // 1.
    if (refinedDip(k) > 0.008)
    {
        const std::size_t k0 = k;
        for (std::size_t l = 2; l <= 4 && l * k0 < maxLag - 1; ++l)
        {
            const std::size_t from = std::max<std::size_t>(2, l * k0 - l);
            const std::size_t to = std::min(l * k0 + l, maxLag - 1);
            for (std::size_t m = from; m <= to; ++m)
                if (0.22 * refinedDip(k) > refinedDip(m) && difference[m - 1] >= difference[m] &&
                    difference[m] < difference[m + 1])
                    k = m;
        }
    }

    const double curvature = difference[k - 1] - 2.0 * difference[k] + difference[k + 1];
    const double shift =
        std::abs(curvature) > 1e-20
            ? std::clamp(0.5 * (difference[k - 1] - difference[k + 1]) / curvature, -0.5, 0.5)
            : 0.0;
    // Example: at 12,000 Hz, k = 54 with shift 0.5 gives f ≈ 220.2 Hz, about MIDI note 57.0.
    const double f = rate / (static_cast<double>(k) + shift);
    if (!std::isfinite(f) || f < minPitch || f > maxPitch)
        return estimate;

    // Windowed DFT at f; 2|X| / windowSum estimates the amplitude of a sinusoid at f, and a window
    // whose component at f is under 5% of its RMS is refused.
    double a = 0.0;
    double b = 0.0;
    const double step = 2.0 * std::numbers::pi * f / rate;
    for (std::size_t j = 0; j < n; ++j)
    {
        const double weighted = window[j] * x[j];
        a += weighted * std::cos(step * static_cast<double>(j));
        b += weighted * std::sin(step * static_cast<double>(j));
    }
    const double amplitude = 2.0 * std::hypot(a, b) / windowSum;
    if (0.05 * estimate.rms > amplitude)
        return estimate;

    estimate.pitch = 69.0 + 12.0 * std::log2(f / 440.0);
    // Confidence comes from the unrefined normalised difference at the final lag.
    estimate.confidence = std::clamp(1.0 - difference[k], 0.0, 1.0);
    estimate.isVoiced = std::isfinite(estimate.pitch) && estimate.pitch >= 0.0 && estimate.pitch <= 127.0;
    return estimate;
}

} // namespace quillvane
