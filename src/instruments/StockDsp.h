#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

// The filters and the shaper the stock effects are built from. Plain value types with inline
// per-sample functions, all in double precision.
//
// Audio thread: no locks, no allocation, no I/O.

namespace quillvane
{

// One biquad section in transposed direct form II.
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process(double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = 0.0; }

    // Coefficients divided by a0; the states are kept, so a redesign does not click.
    void setNormalised(double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept
    {
        b0 = nb0 / a0;
        b1 = nb1 / a0;
        b2 = nb2 / a0;
        a1 = na1 / a0;
        a2 = na2 / a0;
    }
};

// The Classic filter: mode rounded (0 low-pass, 1 high-pass, 2 band-pass with a 0 dB peak),
// cutoff kept below 0.42 x sampleRate, Q = 9 x resonance + 0.5.
inline void designClassicFilter(BiquadSection& section, double mode, double cutoff, double resonance,
                                double sampleRate) noexcept
{
    const double w0 = 2.0 * std::numbers::pi * std::min(0.42 * sampleRate, cutoff) / sampleRate;
    const double q = 9.0 * resonance + 0.5;
    const double cosine = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double m = std::round(mode);
    if (m == 1.0)
        section.setNormalised((1.0 + cosine) / 2.0, -(1.0 + cosine), (1.0 + cosine) / 2.0, a0, -2.0 * cosine,
                              1.0 - alpha);
    else if (m == 2.0)
        section.setNormalised(alpha, 0.0, -alpha, a0, -2.0 * cosine, 1.0 - alpha);
    else
        section.setNormalised((1.0 - cosine) / 2.0, 1.0 - cosine, (1.0 - cosine) / 2.0, a0, -2.0 * cosine,
                              1.0 - alpha);
}

// Audio EQ Cookbook shelves with slope 1.
inline void designLowShelf(BiquadSection& section, double gainDb, double frequency,
                           double sampleRate) noexcept
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cosine = std::cos(w0);
    const double twoRootAAlpha = 2.0 * std::sqrt(a) * std::sin(w0) / 2.0 * std::numbers::sqrt2;
    section.setNormalised(
        a * ((a + 1.0) - (a - 1.0) * cosine + twoRootAAlpha), 2.0 * a * ((a - 1.0) - (a + 1.0) * cosine),
        a * ((a + 1.0) - (a - 1.0) * cosine - twoRootAAlpha), (a + 1.0) + (a - 1.0) * cosine + twoRootAAlpha,
        -2.0 * ((a - 1.0) + (a + 1.0) * cosine), (a + 1.0) + (a - 1.0) * cosine - twoRootAAlpha);
}

inline void designHighShelf(BiquadSection& section, double gainDb, double frequency,
                            double sampleRate) noexcept
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cosine = std::cos(w0);
    const double twoRootAAlpha = 2.0 * std::sqrt(a) * std::sin(w0) / 2.0 * std::numbers::sqrt2;
    section.setNormalised(
        a * ((a + 1.0) + (a - 1.0) * cosine + twoRootAAlpha), -2.0 * a * ((a - 1.0) + (a + 1.0) * cosine),
        a * ((a + 1.0) + (a - 1.0) * cosine - twoRootAAlpha), (a + 1.0) - (a - 1.0) * cosine + twoRootAAlpha,
        2.0 * ((a - 1.0) - (a + 1.0) * cosine), (a + 1.0) - (a - 1.0) * cosine - twoRootAAlpha);
}

// Audio EQ Cookbook peaking filter with Q 0.7.
inline void designPeak(BiquadSection& section, double gainDb, double frequency, double sampleRate) noexcept
{
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cosine = std::cos(w0);
    const double alpha = std::sin(w0) / 1.4;
    section.setNormalised(1.0 + alpha * a, -2.0 * cosine, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosine,
                          1.0 - alpha / a);
}

// Trapezoidal (zero-delay-feedback) state-variable filter. The morph value blends the outputs:
// 0 low-pass, 1 high-pass, 2 band-pass (k-scaled), linear crossfades in between.
struct StateVariableFilter
{
    double g = 0.0, k = std::numbers::sqrt2, a1 = 1.0;
    double s1 = 0.0, s2 = 0.0;

    void setCoefficients(double frequency, double damping, double sampleRate) noexcept
    {
        g = std::tan(std::numbers::pi * frequency / sampleRate);
        k = damping;
        a1 = 1.0 / (1.0 + g * k + g * g);
    }

    double process(double x, double morph) noexcept
    {
        const double hp = (x - (g + k) * s1 - s2) * a1;
        const double bp = g * hp + s1;
        const double lp = g * bp + s2;
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        if (morph <= 1.0)
            return (1.0 - morph) * lp + morph * hp;
        return (2.0 - morph) * hp + (morph - 1.0) * k * bp;
    }

    void clear() noexcept { s1 = s2 = 0.0; }
};

// tanh with first-order antiderivative anti-aliasing, followed by a short smoothing of the
// result against the previous output.
struct AntiAliasedShaper
{
    double x1 = 0.0, y1 = 0.0, z1 = 0.0;

    static double logCosh(double v) noexcept
    {
        const double magnitude = std::abs(v);
        return magnitude + std::log1p(std::exp(-2.0 * magnitude)) - std::numbers::ln2;
    }

    double process(double u) noexcept
    {
        const double s =
            std::abs(u - x1) > 1e-5 ? (logCosh(u) - logCosh(x1)) / (u - x1) : std::tanh((u + x1) / 2.0);
        const double out = s / 3.0 + y1 - z1 / 3.0;
        x1 = u;
        y1 = s;
        z1 = out;
        return out;
    }

    void clear() noexcept { x1 = y1 = z1 = 0.0; }
};

} // namespace quillvane
