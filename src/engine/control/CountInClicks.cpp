/*
 * Builds the count-in click table: each bar walks the meter's steps in denominator notes and
 * writes one sample offset and one downbeat flag per click, then the click count and the full
 * count-in length are stored in the state.
 */
#include "engine/control/CountInClicks.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

std::int64_t fillCountInClicks(TransportState& state, const MeterPoint& meter, double bpm, double sampleRate,
                               unsigned int bars) noexcept
{
    const std::int32_t numerator = std::clamp(meter.numerator, 1, 64);
    const std::int32_t denominator = std::clamp(meter.denominator, 1, 64);
    // One denominator note, in samples.
    const double unit = sampleRate * 60.0 / bpm * 4.0 / static_cast<double>(denominator);
    const bool compound = numerator > 3 && numerator % 3 == 0 && denominator >= 8;
    const std::int32_t defaultGroup = compound ? 3 : 1;

    std::int32_t count = 0;
    for (unsigned int bar = 0; bar < bars; ++bar)
    {
        std::size_t group = 0;
        std::int32_t step = 0;
        while (step < numerator && count < static_cast<std::int32_t>(maxCountInClicks))
        {
            // Offsets come from the absolute step number, so rounding never adds up: two bars of
            // 6/8 at 12000 per unit click at 0, 36000, 72000 and 108000.
            const double units = static_cast<double>(static_cast<std::int64_t>(bar) * numerator + step);
            state.clickOffsets[static_cast<std::size_t>(count)] = std::llround(units * unit);
            state.downbeats[static_cast<std::size_t>(count)] = step == 0 ? 1 : 0;
            ++count;
            std::int32_t advance = defaultGroup;
            if (!meter.clickGroups.empty())
            {
                advance = meter.clickGroups[group % meter.clickGroups.size()];
                ++group;
            }
            // A group value below one still advances one step, so the loop always ends.
            step += std::max(1, advance);
        }
    }
    state.clickCount = count;
    // The length covers every bar, even when the table cap cut clicks off.
    state.countInLength = std::llround(static_cast<double>(bars) * numerator * unit);
    return state.countInLength;
}

} // namespace quillvane
