/*
 * Takes the newest solo-audition message, when one is newer than the last applied sequence, and
 * makes it live. Before switching, it records for each node, under the old rules, whether it was
 * sounding. A node leaving the heard set therefore gets byte 2 and stays audible in isAudible
 * while its routes fade; nodes in the new set get byte 1. Each route's target becomes 0 when the
 * audition cuts it and 1 otherwise, and only routes whose target changed restart their ramp.
 */
#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <cmath>

// The audio thread's side of solo audition: the newest published masks become the live ones,
// and the routes that drop out or come back ramp over 5 ms (rounded to the nearest sample).
// Audio thread: no locks, no allocation, no I/O.

namespace quillvane
{

void ArrangementEngine::Impl::applyPendingSoloAudition() noexcept
{
    // A negative slot means nothing newer than soloAppliedSequence is waiting.
    const int slot = soloMailbox.takeNewest(soloAppliedSequence);
    if (slot < 0)
        return;
    const SoloAuditionSlot& next = soloMailbox.payload(slot);

    bool anySolo = false;
    for (const auto& node : nodes)
        anySolo = anySolo || node->solo.load(std::memory_order_relaxed);

    for (std::size_t index = 0; index < nodes.size() && index < soloNodeBytes.size(); ++index)
    {
        const GraphNode& node = *nodes[index];
        const GraphNode* kitMix =
            node.kitMixNode >= 0 && static_cast<std::size_t>(node.kitMixNode) < nodes.size()
                ? nodes[static_cast<std::size_t>(node.kitMixNode)].get()
                : nullptr;
        const bool muted = node.mute.load(std::memory_order_relaxed) ||
                           (kitMix != nullptr && kitMix->mute.load(std::memory_order_relaxed));
        bool sounding = false;
        if (!muted)
        {
            const std::uint8_t old = soloNodeBytes[index];
            // Uses the same rules as isAudible, evaluated against the bytes and active flag still
            // in force.
            if (soloAuditionActive)
            {
                sounding = (old & 1U) != 0;
                if (!sounding && (old & 2U) != 0)
                    for (const std::int32_t route : node.outgoingRoutes)
                    {
                        const GraphRoute& fading = routes[static_cast<std::size_t>(route)];
                        sounding = sounding || (fading.targetGain == 0.0f && fading.gain > 0.0f);
                    }
            }
            else
            {
                sounding = node.soloExempt || !anySolo || node.solo.load(std::memory_order_relaxed) ||
                           (kitMix != nullptr && kitMix->solo.load(std::memory_order_relaxed));
            }
        }
        const bool inSet = index < next.channelMask.size() && next.channelMask[index] != 0;
        // A node in the new set gets 1 even if it was sounding before; a muted node outside the
        // set gets 0.
        soloNodeBytes[index] = inSet ? 1 : sounding ? 2 : 0;
    }

    soloAuditionActive = next.active;
    const std::size_t routeCount = std::min(soloRouteMask.size(), next.routeMask.size());
    std::copy_n(next.routeMask.begin(), routeCount, soloRouteMask.begin());

    // The ramp is 240 steps at 48 kHz and 221 at 44.1 kHz (220.5 rounded).
    const auto ramp = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(sampleRate * 0.005)));
    for (std::size_t index = 0; index < routes.size(); ++index)
    {
        const bool cut = soloAuditionActive && index < soloRouteMask.size() && soloRouteMask[index] == 0;
        const float target = cut ? 0.0f : 1.0f;
        GraphRoute& route = routes[index];
        if (route.targetGain != target)
        {
            route.targetGain = target;
            route.gainSteps = ramp;
        }
    }

    // The sequence is recorded before the slot is released, so the same message is never applied
    // twice.
    soloAppliedSequence = soloMailbox.sequence(slot);
    soloMailbox.release(slot);
}

} // namespace quillvane
