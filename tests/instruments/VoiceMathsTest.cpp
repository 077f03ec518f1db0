/*
 * Measures the fast voice maths against the standard library. Each function is swept over a range,
 * and every point must stay within an absolute plus relative allowance. Exact values, limits, NaN
 * and odd symmetry are pinned, and rounding and phase wrap must match bit for bit. The paired
 * forms of the tangent fractions and the sines must give the same bits as the single forms, and
 * StageCurve must track an exponential when its length changes or a count is skipped.
 */
#include "instruments/VoiceMaths.h"
#include "instruments/BuiltinVoice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using namespace voice_maths;

// One sweep: fast and reference are evaluated at steps + 1 evenly spaced points from 'from' to
// 'to'.
struct Accuracy
{
    std::string name;
    std::function<double(double)> fast;
    std::function<double(double)> reference;
    double from;
    double to;
    double absolute; // allowed |fast - reference| ...
    double relative; // ... plus this share of |reference|
};

TEST(VoiceMaths, FunctionsStayWithinAFewUnitsInTheLastPlaceOverTheVoicesRanges)
{
    const double twoPi = 2.0 * std::numbers::pi;
    const Accuracy cases[] = {
        { "sineOfTurns", sineOfTurns, [&](double t) { return std::sin(twoPi * t); }, -1.0, 2.0, 2e-15, 0.0 },
        { "sine", sine, [](double x) { return std::sin(x); }, -40.0, 40.0, 1e-14, 0.0 },
        { "tangent", tangent, [](double x) { return std::tan(x); }, 1e-6, 0.45 * std::numbers::pi, 0.0,
          4e-15 },
        { "exponential", exponential, [](double x) { return std::exp(x); }, -700.0, 700.0, 0.0, 1e-15 },
        { "exponential near 0", exponential, [](double x) { return std::exp(x); }, -12.0, 1.0, 0.0, 1e-15 },
        { "exponentialOfTwo", exponentialOfTwo, [](double x) { return std::exp2(x); }, -20.0, 20.0, 0.0,
          2e-15 },
        { "hyperbolicTangent", hyperbolicTangent, [](double x) { return std::tanh(x); }, -25.0, 25.0, 5e-16,
          0.0 },
        { "hyperbolicTangent near 0", hyperbolicTangent, [](double x) { return std::tanh(x); }, -0.3, 0.3,
          1e-16, 1e-15 },
    };
    constexpr int steps = 200'003; // not a divisor of the ranges, so odd points are met too
    for (const auto& c : cases)
    {
        double worst = 0.0;
        double worstAt = 0.0;
        for (int i = 0; i <= steps; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / steps;
            const double expected = c.reference(x);
            // excess is how far the error goes beyond absolute + relative * |expected|. worst
            // starts at 0 and grows only on a positive excess, so it stays exactly 0 when every
            // point is within bounds, and otherwise it records the worst point for the failure
            // message.
            const double excess =
                std::abs(c.fast(x) - expected) - (c.absolute + c.relative * std::abs(expected));
            if (excess > worst)
            {
                worst = excess;
                worstAt = x;
            }
        }
        EXPECT_EQ(worst, 0.0) << c.name << " is off by more than allowed at " << worstAt;
    }
}

TEST(VoiceMaths, ExactPointsAndEdgesHold)
{
    EXPECT_EQ(sineOfTurns(0.0), 0.0);
    EXPECT_EQ(sineOfTurns(0.25), 1.0);
    EXPECT_EQ(sineOfTurns(0.75), -1.0);
    EXPECT_EQ(sineOfTurns(0.5), 0.0);
    EXPECT_EQ(exponential(0.0), 1.0);
    // The fast exponential is expected to give exactly 0 at -709 and infinity at 710.
    EXPECT_EQ(exponential(-709.0), 0.0);
    EXPECT_EQ(exponential(710.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(exponential(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(hyperbolicTangent(0.0), 0.0);
    // hyperbolicTangent must saturate to exactly 1 or -1 at large magnitudes.
    EXPECT_EQ(hyperbolicTangent(20.0), 1.0);
    EXPECT_EQ(hyperbolicTangent(-1e300), -1.0);
    EXPECT_TRUE(std::isnan(hyperbolicTangent(std::numeric_limits<double>::quiet_NaN())));
    for (const double x : { 0.01, 0.2, 1.7, 9.0 })
        EXPECT_EQ(hyperbolicTangent(-x), -hyperbolicTangent(x)) << x;
}

TEST(VoiceMaths, RoundingAndPhaseWrapMatchTheLibraryBitForBit)
{
    // Stage lengths are rounded from float times x the rate; halves go away from zero.
    for (const double x : { 0.0, 0.4999999999999999, 0.5, 1.5, 2.5, 287.5, 288.0000025, 288.49999999999994,
                            1e6 + 0.5, static_cast<double>(0.006f) * 48'000.0, 12'345'678.9 })
        EXPECT_EQ(roundedHalfUp(x), std::round(x)) << x;

    // wrapPhase must equal t - floor(t), so negative phases land in [0, 1) and whole numbers give
    // 0; for example -0.25 gives 0.75 and 2.0 gives 0.
    for (const double t :
         { 0.0, 0.3, 0.9999999999999999, 1.0, 1.25, 1.9999999999999998, 2.0, 7.5, -0.25, -3.75 })
        EXPECT_EQ(wrapPhase(t), t - std::floor(t)) << t;
    // nearestWhole rounds ties to even, unlike roundedHalfUp: 2.5 gives 2 and -3.5 gives -4.
    EXPECT_EQ(nearestWhole(2.5), 2.0);
    EXPECT_EQ(nearestWhole(-3.5), -4.0);
}

TEST(VoiceMaths, TangentFractionsOfAPairMatchTheSingleFormBitForBit)
{
    // Lanes on both sides of pi/4, the edges and a pair mixing them: a voice's coefficients must
    // not depend on whether a sample was worked out alone or beside another.
    constexpr double quarter = 0.25 * std::numbers::pi;
    const double arguments[] = { 0.0,
                                 1e-9,
                                 0.0006,
                                 0.3,
                                 std::nextafter(quarter, 0.0),
                                 quarter,
                                 std::nextafter(quarter, 2.0),
                                 1.0,
                                 1.4137,
                                 0.45 * std::numbers::pi };
    for (const double a : arguments)
        for (const double b : arguments)
        {
            // Every ordered pair of arguments, including an argument paired with itself, goes
            // through the two-lane form; lane 0 must equal the single form for a, and lane 1 the
            // single form for b.
            const auto [numerators, denominators] = tangentFractions(DoublePair { a, b });
            const Fraction first = tangentFraction(a);
            const Fraction second = tangentFraction(b);
            EXPECT_EQ(numerators[0], first.numerator) << a;
            EXPECT_EQ(denominators[0], first.denominator) << a;
            EXPECT_EQ(numerators[1], second.numerator) << b;
            EXPECT_EQ(denominators[1], second.denominator) << b;
        }
}

TEST(VoiceMaths, SinesOfAPairMatchTheSingleFormBitForBit)
{
    // Phases at the folds (quarter and half turns, both signs, zero of either sign), ties of
    // the rounding to the nearest turn, and radians as an FM carrier reaches them.
    const double turns[] = { 0.0, -0.0, 0.25,      -0.25,  0.5,     -0.5,  0.75,
                             1.5, 2.5,  0.1234567, -7.875, 123.456, 1e-300 };
    for (const double a : turns)
        for (const double b : turns)
        {
            const DoublePair both = sinesOfTurns(DoublePair { a, b });
            // Bits are compared rather than values, so a -0.0 from one form is told apart from a
            // +0.0 from the other.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(both[0]), std::bit_cast<std::uint64_t>(sineOfTurns(a)))
                << a;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(both[1]), std::bit_cast<std::uint64_t>(sineOfTurns(b)))
                << b;
        }
    for (const double x : { 0.0, 1.0, -2.5, 3.14159, 6.2831853, 40.0, -812.5, 2'000.0 })
    {
        // The radian form is checked with x and -x in the two lanes.
        const DoublePair both = sines(DoublePair { x, -x });
        EXPECT_EQ(both[0], sine(x)) << x;
        EXPECT_EQ(both[1], sine(-x)) << x;
    }
}

TEST(VoiceMaths, StageCurveFollowsTheExponentialWhateverItsSteps)
{
    // A 0.5 s release at 48 kHz, its length changed half-way and one count skipped.
    constexpr double rate = -11.512925464970229;
    StageCurve curve;
    double length = 24'000.0;
    double worst = 0.0;
    // expected is exp(count * rate / length) with the length then in force. From count 12'000 the
    // length is 18'000, and count 15'001 is skipped because it is bumped to 15'002, so the curve
    // sees a jump in its count as well as in its length.
    for (std::uint64_t count = 0; count < 24'000; ++count)
    {
        if (count == 12'000)
            length = 18'000.0;
        if (count == 15'001)
            ++count;
        const double expected = std::exp(static_cast<double>(count) * rate / length);
        worst = std::max(worst, std::abs(curve.at(count, rate, length) - expected) / expected);
    }
    // The bound is on the relative error, since each difference is divided by expected.
    EXPECT_LT(worst, 1e-13);

    // A fresh stage (count 0) starts at exactly 1 whatever came before.
    EXPECT_EQ(curve.at(0, -6.907755278982137, 500.0), 1.0);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
