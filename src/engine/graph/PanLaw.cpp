/*
 * Turns a gain factor and a pan position into left and right gains, by either the constant-power
 * law or the balance law.
 */
#include "engine/graph/PanLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillvane
{

StereoGains panGains(float gain, float pan, bool constantPower) noexcept
{
    // A pan outside -1 .. 1 is clamped first, so both laws only ever see angles from 0 to pi/2 and
    // factors from 0 to 1.
    const double p = std::clamp(static_cast<double>(pan), -1.0, 1.0);
    double left = 1.0;
    double right = 1.0;
    if (constantPower)
    {
        // Example: pan 0 gives an angle of pi/4, so both sides get about 0.707; pan -1 gives left
        // 1 and right 0.
        left = std::cos((p + 1.0) * std::numbers::pi / 4.0);
        right = std::sin((p + 1.0) * std::numbers::pi / 4.0);
    }
    else
    {
        // Example: pan 0.5 gives left 0.5 and right min(1, 1.5) = 1.
        left = std::min(1.0, 1.0 - p);
        right = std::min(1.0, 1.0 + p);
    }
    return { static_cast<float>(left * gain), static_cast<float>(right * gain) };
}

} // namespace quillvane
