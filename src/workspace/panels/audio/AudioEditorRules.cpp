/*
 * Converts between ticks and 1-based fractional bar positions through a meter map, turns decibels
 * into linear gain, picks field columns for a width and places one waveform line.
 */
#include "workspace/panels/audio/AudioEditorRules.h"

#include "document/time/MeterMap.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{

double audioStartBarAt(const MeterMap& meters, std::int64_t tick)
{
    const std::int32_t bar = meters.barAtTick(tick);
    const std::int64_t start = meters.tickAtBar(bar);
    const std::int64_t length = std::max<std::int64_t>(meters.tickAtBar(bar + 1) - start, 1);
    // The bar length is kept at one tick or more so a zero-length bar cannot divide by zero.
    return static_cast<double>(bar) + 1.0 + static_cast<double>(tick - start) / static_cast<double>(length);
}

std::int64_t audioTickAtStartBar(const MeterMap& meters, double startBar)
{
    const double a = startBar - 1.0;
    const auto bar = static_cast<std::int32_t>(std::floor(a));
    const std::int64_t start = meters.tickAtBar(bar);
    const std::int64_t length = meters.tickAtBar(bar + 1) - start;
    // A zero-length bar here simply yields its start tick.
    return start + std::llround(static_cast<double>(length) * (a - static_cast<double>(bar)));
}

float audioGainOfDecibels(double decibels)
{
    if (decibels <= -100.0)
        return 0.0f;
    return std::pow(10.0f, static_cast<float>(decibels) * 0.05f);
}

int audioFieldColumns(int innerWidth) noexcept
{
    if (innerWidth >= 620)
        return 3;
    return innerWidth < 380 ? 1 : 2;
}

std::pair<float, float> waveformLineSpan(float peak, float height) noexcept
{
    // Capping at 0.43 keeps a full-scale peak between 7% and 93% of the height.
    const float h = std::min(peak, 1.0f) * 0.43f;
    return { (0.5f - h) * height, (0.5f + h) * height };
}

} // namespace quillvane::desktop
