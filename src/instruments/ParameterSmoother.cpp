/*
 * Keeps one linear ramp per parameter slot. Once per block, update reads each parameter and either
 * starts a ramp towards its value or snaps to it, and advance then moves every running ramp by one
 * sample. The running counter that both methods share lets advance return at once when nothing is
 * moving.
 */
#include "instruments/ParameterSmoother.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{

void ParameterSmoother::update(std::span<juce::AudioParameterFloat* const> parameters, double sampleRate,
                               int characterIndex) noexcept
{
    used = std::min<std::uint64_t>(parameters.size(), capacity);
    // At 48,000 Hz a ramp lasts 576 samples; the floor of 1 keeps a very low rate from giving a
    // zero length, which the step would divide by.
    const int rampLength = std::max(1, static_cast<int>(0.012 * sampleRate));
    for (std::size_t i = 0; i < used; ++i)
    {
        Slot& slot = slots[i];
        const double target = parameters[i]->get();
        if (initialized != 0 && static_cast<int>(i) != characterIndex)
        {
            // NaN never equals itself, so a NaN target, new or old, always starts a fresh ramp.
            if (target != slot.target || std::isnan(target) || std::isnan(slot.target))
            {
                slot.target = target;
                slot.remaining = rampLength;
                slot.step = (target - slot.current) / rampLength;
            }
        }
        else
        {
            slot.current = target;
            slot.target = target;
            slot.step = 0.0;
            slot.remaining = 0;
        }
    }
    // Recounted from the slots rather than adjusted, because a snapped slot (remaining set to 0)
    // may have ended a ramp that was still running.
    running = static_cast<std::uint64_t>(std::count_if(slots.begin(),
                                                       slots.begin() + static_cast<std::ptrdiff_t>(used),
                                                       [](const Slot& slot) { return slot.remaining > 0; }));
    initialized = 1;
}

bool ParameterSmoother::advance() noexcept
{
    if (running == 0)
        return false;
    for (std::size_t i = 0; i < used; ++i)
    {
        Slot& slot = slots[i];
        if (slot.remaining > 0)
        {
            slot.current += slot.step;
            if (--slot.remaining == 0)
            {
                // Setting the target exactly removes the rounding drift left by adding the step
                // again and again.
                slot.current = slot.target;
                --running;
            }
        }
    }
    return true;
}

} // namespace quillvane
