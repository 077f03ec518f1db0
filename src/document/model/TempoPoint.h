#pragma once

#include <cstdint>

namespace quillvane
{

// Shape of the tempo from a point to the next one. Stored values outside the enumerators are
// possible (a damaged file) and are refused by the tempo timeline builder.
enum class TempoCurve : std::int32_t
{
    step = 0,
    linear = 1,
    smooth = 2,
};

// fixed: the project tempo holds for the whole song and the tempo points are kept but unused;
// tempoMap: the tempo points apply. Any other stored value is invalid in a saved project.
enum class TempoMode : std::int32_t
{
    fixed = 0,
    tempoMap = 1,
};

struct TempoPoint
{
    std::int64_t tick = 0;
    double bpm = 120.0;
    TempoCurve curve = TempoCurve::step;
    // An explicit ramp domain lets a range edit cut a ramp without changing its shape: the
    // tempo then follows the ramp from rampStartBpm at rampStartTick to rampEndBpm at
    // rampEndTick, and the point's own bpm is not used for timing.
    std::int64_t rampStartTick = 0;
    std::int64_t rampEndTick = 0;
    double rampStartBpm = 120.0;
    double rampEndBpm = 120.0;
    bool hasRamp = false;

    // The ramp fields only count when both points carry a ramp; floats compare with IEEE
    // equality.
    friend bool operator==(const TempoPoint& a, const TempoPoint& b) noexcept
    {
        if (a.tick != b.tick || a.bpm != b.bpm || a.curve != b.curve || a.hasRamp != b.hasRamp)
            return false;
        if (!a.hasRamp)
            return true;
        return a.rampStartTick == b.rampStartTick && a.rampEndTick == b.rampEndTick &&
               a.rampStartBpm == b.rampStartBpm && a.rampEndBpm == b.rampEndBpm;
    }
};

} // namespace quillvane
