/*
 * Checks the residual-smoothed oscillator by sampling it at a few phases and widths with exact
 * expected values. It checks that one sampled cycle of each shape averages to zero, and that no
 * step between samples comes near the naive edge height. It also checks that the polyBLEP and
 * polyBLAMP residuals are zero away from the edges or without a positive increment, and take known
 * values at an edge.
 */
#include "instruments/StudioOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

// The mean and the largest sample-to-sample jump of one cycle.
struct Cycle
{
    double mean = 0.0;
    double largestStep = 0.0;
};

Cycle cycleOf(int shape, double dt, double width)
{
    Cycle cycle;
    // samples is round(1 / dt), which is 64 for dt = 1/64, so the loop covers one whole cycle;
    // previous starts at phase 1 - dt so that the wrap from the last sample to the first is among
    // the steps measured.
    const int samples = static_cast<int>(std::lround(1.0 / dt));
    double previous = studioOscillator(shape, 1.0 - dt, dt, width);
    for (int i = 0; i < samples; ++i)
    {
        const double value = studioOscillator(shape, i * dt, dt, width);
        cycle.mean += value / samples;
        cycle.largestStep = std::max(cycle.largestStep, std::abs(value - previous));
        previous = value;
    }
    return cycle;
}

TEST(StudioOscillator, ShapesAreCentredAndTheirEdgesSmoothed)
{
    const double dt = 1.0 / 64.0;
    EXPECT_NEAR(studioOscillator(0, 0.25, dt, 0.5), 1.0, 1e-12);
    EXPECT_NEAR(studioOscillator(1, 0.25, dt, 0.5), -0.5, 1e-12);
    EXPECT_NEAR(studioOscillator(2, 0.25, dt, 0.5), 1.0, 1e-12);
    // With width 0.2, phase 0.25 lies past the pulse, so the low level -1 has the offset 2 * 0.2 -
    // 1 = -0.6 taken off it, which gives -0.4.
    EXPECT_NEAR(studioOscillator(2, 0.25, dt, 0.2), -1.0 - (0.4 - 1.0), 1e-12);
    EXPECT_NEAR(studioOscillator(3, 0.375, dt, 0.5), 0.5, 1e-12);
    EXPECT_NEAR(studioOscillator(7, 0.375, dt, 0.5), 0.5, 1e-12);

    // A narrow pulse loses its DC offset; every shape's edges are rounded off by the residuals,
    // so no step is as large as the naive waveform's jump of 2.
    for (const int shape : { 0, 1, 2, 3 })
    {
        for (const double width : { 0.5, 0.2 })
        {
            const auto cycle = cycleOf(shape, dt, width);
            EXPECT_NEAR(cycle.mean, 0.0, 1e-9) << shape << " " << width;
            EXPECT_LT(cycle.largestStep, 1.5) << shape << " " << width;
        }
    }
}

TEST(StudioOscillator, ResidualsVanishAwayFromTheEdgesAndWithoutAnIncrement)
{
    const double dt = 0.01;
    for (const double t : { 0.02, 0.5, 0.98 })
    {
        EXPECT_EQ(polyBlepGuarded(t, dt), 0.0);
        EXPECT_EQ(polyBlamp(t, dt), 0.0);
        EXPECT_EQ(polyBlep(t, dt), 0.0);
    }
    EXPECT_EQ(polyBlepGuarded(0.0, 0.0), 0.0);
    EXPECT_EQ(polyBlamp(0.0, -0.1), 0.0);
    EXPECT_NEAR(polyBlepGuarded(0.0, dt), -1.0, 1e-12);
    EXPECT_NEAR(polyBlep(0.0, dt), -1.0, 1e-12);
    // Within dt of either edge, the guarded form must agree with polyBlep.
    EXPECT_NEAR(polyBlepGuarded(0.005, dt), polyBlep(0.005, dt), 1e-12);
    EXPECT_NEAR(polyBlepGuarded(0.995, dt), polyBlep(0.995, dt), 1e-12);
    EXPECT_NEAR(polyBlamp(0.0, dt), dt / 3.0, 1e-15);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
