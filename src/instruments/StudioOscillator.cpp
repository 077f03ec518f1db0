/*
 * Band-limited step residual that is nonzero only within one increment dt after or before the
 * phase wrap.
 */
#include "instruments/StudioOscillator.h"

#include <cmath>

namespace quillvane
{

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

} // namespace quillvane
