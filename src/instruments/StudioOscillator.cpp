#include "instruments/StudioOscillator.h"

#include "instruments/VoiceMaths.h"

#include <cmath>
#include <numbers>

namespace quillvane
{
namespace
{

double fraction(double t) noexcept
{
    return voice_maths::wrapPhase(t);
}

} // namespace

double polyBlep(double t, double dt) noexcept
{
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

double polyBlepGuarded(double t, double dt) noexcept
{
    if (dt <= 0.0)
        return 0.0;
    if (t < dt)
    {
        const double u = t / dt - 1.0;
        return -u * u;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt + 1.0;
        return u * u;
    }
    return 0.0;
}

double polyBlamp(double t, double dt) noexcept
{
    if (dt <= 0.0)
        return 0.0;
    if (t < dt)
    {
        const double u = 1.0 - t / dt;
        return dt * u * u * u / 3.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt + 1.0;
        return dt * u * u * u / 3.0;
    }
    return 0.0;
}

double studioOscillator(int shape, double t, double dt, double w) noexcept
{
    switch (shape)
    {
        case 0:
            return voice_maths::sineOfTurns(t);
        case 1:
            return 2.0 * t - 1.0 - polyBlepGuarded(t, dt);
        case 2:
            return (t < w ? 1.0 : -1.0) + polyBlepGuarded(t, dt) -
                   polyBlepGuarded(fraction(t + 1.0 - w), dt) - (2.0 * w - 1.0);
        default:
            return 1.0 - 4.0 * std::abs(t - 0.5) +
                   4.0 * (polyBlamp(t, dt) - polyBlamp(fraction(t + 0.5), dt));
    }
}

} // namespace quillvane
