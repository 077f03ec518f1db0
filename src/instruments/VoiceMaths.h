#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace quillvane::voice_maths
{

// Inline forms of the transcendental functions the Studio voices evaluate for every voice and
// sample. The library calls they replace handle any argument with full IEEE care and cost a
// call each; these are straight-line arithmetic the optimiser can inline and interleave across
// voices. Each stays within a few units in the last place (absolute error below 1e-15 over the
// ranges the voices use), some 300 dB under anything audible. Pure functions: safe on the
// audio thread.

namespace detail
{

// Taylor coefficients 1/n!, evaluated at compile time.
consteval double inverseFactorial(int n)
{
    double value = 1.0;
    for (int i = 2; i <= n; ++i)
        value *= i;
    return 1.0 / value;
}

// The polynomials are evaluated in Estrin's scheme: pairs of terms side by side, joined by
// powers of the argument, so the chain of dependent operations is short.

// sin(x) for |x| <= pi/2: odd Taylor terms up to x^21 (remainder below 2e-18).
inline double sinePolynomial(double x) noexcept
{
    const double y = x * x;
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double y8 = y4 * y4;
    const double low = (-inverseFactorial(3) + inverseFactorial(5) * y) +
                       y2 * (-inverseFactorial(7) + inverseFactorial(9) * y);
    const double middle = (-inverseFactorial(11) + inverseFactorial(13) * y) +
                          y2 * (-inverseFactorial(15) + inverseFactorial(17) * y);
    const double high = -inverseFactorial(19) + inverseFactorial(21) * y;
    return x + (x * y) * ((low + y4 * middle) + y8 * high);
}

// e^r for |r| <= ln 2 / 2: Taylor terms up to r^13 (remainder below 5e-18).
inline double exponentialPolynomial(double r) noexcept
{
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double low = (1.0 + r) + r2 * (0.5 + inverseFactorial(3) * r);
    const double lowMiddle = (inverseFactorial(4) + inverseFactorial(5) * r) +
                             r2 * (inverseFactorial(6) + inverseFactorial(7) * r);
    const double highMiddle = (inverseFactorial(8) + inverseFactorial(9) * r) +
                              r2 * (inverseFactorial(10) + inverseFactorial(11) * r);
    const double high = inverseFactorial(12) + inverseFactorial(13) * r;
    return (low + r4 * lowMiddle) + r8 * (highMiddle + r4 * high);
}

} // namespace detail

// The whole number nearest to x (ties to even), for |x| below 2^51, without a library call.
inline double nearestWhole(double x) noexcept
{
    constexpr double shifter = 0x1.8p52;
    return (x + shifter) - shifter;
}

// std::round (halves away from zero) for 0 <= x < 2^51, bit for bit.
inline double roundedHalfUp(double x) noexcept
{
    const double nearest = nearestWhole(x);
    // Both are within 0.5 of each other below 2^51, so the difference is exact.
    return nearest - x == -0.5 ? nearest + 1.0 : nearest;
}

// The fraction of a phase that has moved by at most one cycle forward: t - floor(t), bit for
// bit, for t in [0, 2); other values take the general path.
inline double wrapPhase(double t) noexcept
{
    if (t >= 0.0 && t < 1.0)
        return t;
    if (t >= 1.0 && t < 2.0)
        return t - 1.0;
    return t - std::floor(t);
}

// sin(2 pi t) for a phase t in turns (any finite t below 2^50 in size).
inline double sineOfTurns(double t) noexcept
{
    const double u = t - nearestWhole(t); // [-0.5, 0.5], exact
    // sin(2 pi (1/2 - u)) = sin(2 pi u): fold into [-1/4, 1/4] (0.5 - |u| is exact there).
    const double a = std::abs(u);
    const double folded = std::copysign(std::min(a, 0.5 - a), u);
    return detail::sinePolynomial(folded * (2.0 * std::numbers::pi));
}

// sin(x) for an argument in radians of moderate size (|x| up to a few thousand).
inline double sine(double x) noexcept
{
    return sineOfTurns(x * (0.5 * std::numbers::inv_pi));
}

// tan(x) for 0 <= x < pi/2 as a fraction numerator / denominator (both positive), so a
// caller can fold the division into others it makes anyway. Both parts have the same sign.
struct Fraction
{
    double numerator;
    double denominator;
};

inline Fraction tangentFraction(double x) noexcept
{
    // Above pi/4, tan x = cot(pi/2 - x); the complement is exact (Sterbenz) plus pi/2's low part.
    constexpr double halfPiHigh = 0x1.921fb54442d18p0;
    constexpr double halfPiLow = 0x1.1a62633145c07p-54;
    const bool lower = x <= 0.25 * std::numbers::pi;
    const double r = lower ? x : (halfPiHigh - x) + halfPiLow;
    // tan r = r + r z P(z) / Q(z) with z = r^2 on |r| <= pi/4: Cody and Waite's rational form
    // with the coefficients of the Cephes library (relative error about 1e-16).
    const double z = r * r;
    const double p =
        (-1.30936939181383777646e4 * z + 1.15351664838587416140e6) * z - 1.79565251976484877988e7;
    const double q =
        (((z + 1.36812963470692954678e4) * z - 1.32089234440210967447e6) * z + 2.50083801823357915839e7) * z -
        5.38695755929454629881e7;
    const double n = r * q + r * z * p;
    return lower ? Fraction { n, q } : Fraction { q, n };
}

// Two doubles side by side (one SSE2 register on x86-64); arithmetic acts on both lanes, each
// rounded as the same scalar operation would be.
using DoublePair = double __attribute__((vector_size(16)));

struct FractionPair
{
    DoublePair numerator;
    DoublePair denominator;
};

// `tangentFraction` of two arguments at once, lane for lane the same bits.
inline FractionPair tangentFractions(DoublePair x) noexcept
{
    constexpr double halfPiHigh = 0x1.921fb54442d18p0;
    constexpr double halfPiLow = 0x1.1a62633145c07p-54;
    const auto lower = x <= 0.25 * std::numbers::pi;
    const DoublePair complement = (halfPiHigh - x) + halfPiLow;
    const DoublePair r = lower ? x : complement;
    const DoublePair z = r * r;
    const DoublePair p =
        (-1.30936939181383777646e4 * z + 1.15351664838587416140e6) * z - 1.79565251976484877988e7;
    const DoublePair q =
        (((z + 1.36812963470692954678e4) * z - 1.32089234440210967447e6) * z + 2.50083801823357915839e7) * z -
        5.38695755929454629881e7;
    const DoublePair n = r * q + r * z * p;
    return { lower ? n : q, lower ? q : n };
}

// `sineOfTurns` and `sine` of two arguments at once, lane for lane the same bits.
inline DoublePair sinesOfTurns(DoublePair t) noexcept
{
    using BitsPair = std::int64_t __attribute__((vector_size(16)));
    constexpr double shifter = 0x1.8p52;
    const DoublePair u = t - ((t + shifter) - shifter);
    const BitsPair sign { std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::min() };
    const auto uBits = std::bit_cast<BitsPair>(u);
    const auto a = std::bit_cast<DoublePair>(uBits & ~sign);
    const DoublePair rest = 0.5 - a;
    const DoublePair smaller = rest < a ? rest : a;
    const auto folded = std::bit_cast<DoublePair>(std::bit_cast<BitsPair>(smaller) | (uBits & sign));
    const DoublePair x = folded * (2.0 * std::numbers::pi);
    const DoublePair y = x * x;
    const DoublePair y2 = y * y;
    const DoublePair y4 = y2 * y2;
    const DoublePair y8 = y4 * y4;
    using detail::inverseFactorial;
    const DoublePair low = (-inverseFactorial(3) + inverseFactorial(5) * y) +
                           y2 * (-inverseFactorial(7) + inverseFactorial(9) * y);
    const DoublePair middle = (-inverseFactorial(11) + inverseFactorial(13) * y) +
                              y2 * (-inverseFactorial(15) + inverseFactorial(17) * y);
    const DoublePair high = -inverseFactorial(19) + inverseFactorial(21) * y;
    return x + (x * y) * ((low + y4 * middle) + y8 * high);
}

inline DoublePair sines(DoublePair x) noexcept
{
    return sinesOfTurns(x * (0.5 * std::numbers::inv_pi));
}

// tan(x) for 0 <= x < pi/2 (the filters' prewarp; their cutoff stays below 0.45 x the rate).
inline double tangent(double x) noexcept
{
    const Fraction t = tangentFraction(x);
    return t.numerator / t.denominator;
}

// e^x. Below -708 (a result under 3e-308) it returns 0; NaN stays NaN.
inline double exponential(double x) noexcept
{
    if (!(x >= -708.0))
        return x < -708.0 ? 0.0 : x;
    if (x > 709.0)
        return std::numeric_limits<double>::infinity();
    // x = k ln 2 + r with |r| <= ln 2 / 2; ln 2's high part has trailing zero bits, so k times
    // it is exact.
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    const double k = nearestWhole(x * std::numbers::log2e);
    const double r = (x - k * ln2High) - k * ln2Low;
    const double p = detail::exponentialPolynomial(r);
    const auto exponentBits = static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52;
    return p * std::bit_cast<double>(exponentBits);
}

// 2^x, with the same range rules as `exponential` (in units of ln 2).
inline double exponentialOfTwo(double x) noexcept
{
    return exponential(x * std::numbers::ln2);
}

// tanh(x) as a fraction numerator / denominator (denominator positive), so a caller can fold
// the division into one it makes anyway; odd, exactly 0 at 0 and +-1 beyond +-20. NaN stays NaN.
[[gnu::always_inline]] inline Fraction hyperbolicTangentFraction(double x) noexcept
{
    const double a = std::abs(x);
    if (a < 0.125)
    {
        // Taylor terms up to x^17: the next term is below 1e-18 of the value.
        const double a2 = a * a;
        double p = 18'888'466'084.0 / 194'896'477'400'625.0;
        p = -443'861'162.0 / 1'856'156'927'625.0 + a2 * p;
        p = 6'404'582.0 / 10'854'718'875.0 + a2 * p;
        p = -929'569.0 / 638'512'875.0 + a2 * p;
        p = 21'844.0 / 6'081'075.0 + a2 * p;
        p = -1'382.0 / 155'925.0 + a2 * p;
        p = 62.0 / 2'835.0 + a2 * p;
        p = -17.0 / 315.0 + a2 * p;
        p = 2.0 / 15.0 + a2 * p;
        p = -1.0 / 3.0 + a2 * p;
        return { std::copysign(a + a * a2 * p, x), 1.0 };
    }
    if (a < 20.0)
    {
        const double e = exponential(-2.0 * a);
        return { std::copysign(1.0 - e, x), 1.0 + e };
    }
    return { a == a ? std::copysign(1.0, x) : x, 1.0 };
}

// tanh(x); odd, exactly 0 at 0 and +-1 beyond +-20. NaN stays NaN.
[[gnu::always_inline]] inline double hyperbolicTangent(double x) noexcept
{
    const Fraction t = hyperbolicTangentFraction(x);
    return t.numerator / t.denominator;
}

} // namespace quillvane::voice_maths
