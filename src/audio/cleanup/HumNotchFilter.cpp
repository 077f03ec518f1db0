/*
 * Band-stop biquad coefficients normalised by a0 = 1 + alpha, with alpha = sin(w0) x width / (2f).
 * Example: 20 dB gives mix 0.9, so where the notch outputs nearly zero the centre keeps 10 %.
 */
#include "audio/cleanup/HumNotchFilter.h"

#include <cmath>
#include <numbers>

namespace quillvane
{

HumNotchFilter::HumNotchFilter(double frequencyHz, double notchWidthHz, double reductionDb,
                               unsigned sampleRate) noexcept
{
    const double w0 = 2.0 * std::numbers::pi * frequencyHz / static_cast<double>(sampleRate);
    const double alpha = std::sin(w0) * notchWidthHz / (2.0 * frequencyHz);
    const double norm = 1.0 + alpha;
    b0 = b2 = 1.0 / norm;
    b1 = a1 = -2.0 * std::cos(w0) / norm;
    a2 = (1.0 - alpha) / norm;
    mix = 1.0 - std::pow(10.0, -reductionDb / 20.0);
}

} // namespace quillvane
