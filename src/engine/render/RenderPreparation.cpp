/*
 * Resets per-node render state and sets every gain with no ramp, for a start of rendering.
 * prepareRenderState clears meters, peaks, tail countdowns and send flags, and hands each plug-in
 * this engine as its play head, so their transport queries land in getPosition. isAudible decides
 * from mute, solo and the audition's per-node bytes whether a node may sound. restartGains uses it
 * to jump every route and node straight to its target gain and pan.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/PanLaw.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
void ArrangementEngine::Impl::prepareRenderState()
{
    for (auto& node : nodes)
    {
        NodeRenderState& render = node->render;
        render.sendAutomatedBefore.assign(node->sendStates.size(), 0);
        render.meters.fill(0.0f);
        render.peakLeftBits.store(0);
        render.peakRightBits.store(0);
        render.tailCountdown = 0;
        for (auto& slot : node->chain)
            if (slot.processor != nullptr)
                slot.processor->setPlayHead(this);
    }
    silenceCountdown = 0;
    fadeInCountdown = 0;
    runningPeakLeft = runningPeakRight = 0.0f;
}

// A node is silenced by its own mute, or by the mute of its kit mix node when that index is valid.
// In soloNodeBytes, bit 1 marks a node in the audition's set, and bit 2 marks one dropped from it
// that was sounding.
bool ArrangementEngine::Impl::isAudible(std::size_t nodeIndex, bool anySolo) const noexcept
{
    const GraphNode& node = *nodes[nodeIndex];
    const GraphNode* kitMix = node.kitMixNode >= 0 && static_cast<std::size_t>(node.kitMixNode) < nodes.size()
                                  ? nodes[static_cast<std::size_t>(node.kitMixNode)].get()
                                  : nullptr;
    if (node.mute.load(std::memory_order_relaxed) ||
        (kitMix != nullptr && kitMix->mute.load(std::memory_order_relaxed)))
        return false;
    // A solo audition hears its own set, and a channel it just dropped until its routes have
    // faded out.
    if (soloAuditionActive && nodeIndex < soloNodeBytes.size())
    {
        const std::uint8_t byte = soloNodeBytes[nodeIndex];
        if ((byte & 1U) != 0)
            return true;
        if ((byte & 2U) != 0)
            for (const std::int32_t route : node.outgoingRoutes)
            {
                const GraphRoute& fading = routes[static_cast<std::size_t>(route)];
                if (fading.targetGain == 0.0f && fading.gain > 0.0f)
                    return true;
            }
        return false;
    }
    // Outside an audition a node is audible when it is exempt, when nothing is soloed, or when it
    // or its kit mix node is soloed.
    return node.soloExempt || !anySolo || node.solo.load(std::memory_order_relaxed) ||
           (kitMix != nullptr && kitMix->solo.load(std::memory_order_relaxed));
}

void ArrangementEngine::Impl::restartGains() noexcept
{
    for (auto& route : routes)
    {
        route.gain = route.targetGain;
        route.gainSteps = 0;
    }
    bool anySolo = false;
    for (const auto& node : nodes)
        anySolo = anySolo || node->solo.load(std::memory_order_relaxed);
    for (std::size_t index = 0; index < nodes.size(); ++index)
    {
        GraphNode& node = *nodes[index];
        const float gain = node.gain.load(std::memory_order_relaxed);
        const float pan = node.pan.load(std::memory_order_relaxed);
        // The third argument is true for every node that is not bus-like, and for bus-like nodes
        // set to constant power pan.
        const auto gains =
            panGains(isAudible(index, anySolo) ? gain : 0.0f, pan, !node.busLike || node.constantPowerPan);
        // Current and target values are made equal and the ramp count is zeroed, so nothing ramps
        // after a restart. gainMadeFrom and panMadeFrom keep the inputs the targets came from.
        node.currentLeftGain = node.targetLeftGain = gains.left;
        node.currentRightGain = node.targetRightGain = gains.right;
        node.gainMadeFrom = gain;
        node.panMadeFrom = pan;
        node.gainRampSteps = 0;
    }
}

} // namespace quillvane
