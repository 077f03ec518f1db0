#pragma once

#include "instruments/VoiceMaths.h"

#include <cmath>

namespace quillvane
{

// Band-limited oscillators of the Studio engines. Phases run from 0 to 1; `dt` is the phase
// increment per sample. Pure functions, safe on the audio thread.

// Polynomial band-limited step residual (the Classic engine's form, without a guard).
[[nodiscard]] double polyBlep(double t, double dt) noexcept;

// The Studio residuals and oscillator are inline: voices call them for every sample.

// The same residual, 0 when dt <= 0.
[[nodiscard]] inline double polyBlepGuarded(double t, double dt) noexcept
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

// Polynomial band-limited ramp residual, for the corners of a triangle; 0 when dt <= 0.
[[nodiscard]] inline double polyBlamp(double t, double dt) noexcept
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

// One sample of shape 0 sine, 1 saw, 2 pulse of width w (without its DC offset), 3 (and any
// other value) triangle.
[[nodiscard]] inline double studioOscillator(int shape, double t, double dt, double w) noexcept
{
    switch (shape)
    {
        case 0:
            return voice_maths::sineOfTurns(t);
        case 1:
            return 2.0 * t - 1.0 - polyBlepGuarded(t, dt);
        case 2:
            return (t < w ? 1.0 : -1.0) + polyBlepGuarded(t, dt) -
                   polyBlepGuarded(voice_maths::wrapPhase(t + 1.0 - w), dt) - (2.0 * w - 1.0);
        default:
            return 1.0 - 4.0 * std::abs(t - 0.5) +
                   4.0 * (polyBlamp(t, dt) - polyBlamp(voice_maths::wrapPhase(t + 0.5), dt));
    }
}

} // namespace quillvane
