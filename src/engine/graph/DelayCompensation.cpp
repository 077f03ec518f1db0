#include "engine/ArrangementEngineImpl.h"

#include <algorithm>
#include <cmath>

namespace quillvane
{
namespace
{

std::int64_t instrumentLatency(const GraphNode& node, bool planned) noexcept
{
    if (node.chain.empty() || !node.chain.front().instrument)
        return 0;
    return planned ? node.chain.front().plannedLatency : node.chain.front().latency;
}

} // namespace

// Audio thread in update mode: reads only what the load sized, writes only scalars and the
// offsets of existing delay lines. No locks, no allocation, no I/O.
bool ArrangementEngine::Impl::planDelayCompensation(bool updateMode) noexcept
{
    const auto limit = static_cast<std::int64_t>(std::floor(10.0 * sampleRate));

    // 1. Every plug-in's reported latency, within what is left of the limit on its node.
    bool changed = false;
    for (std::size_t index = 0; index < nodes.size(); ++index)
    {
        GraphNode& node = *nodes[index];
        std::int64_t sum = 0;
        for (auto& slot : node.chain)
        {
            const std::int64_t reported = slot.processor->getLatencySamples();
            if (reported < 0 || reported > limit || reported > limit - sum)
            {
                setFailure(invalidLatency, static_cast<std::int32_t>(index));
                return false;
            }
            slot.plannedLatency = reported;
            changed = changed || reported != slot.latency;
            sum += reported;
        }
        node.plannedChainLatency = sum;
    }

    // 2. Nothing new: the plan in force stands. An export must not change under way.
    if (updateMode)
    {
        if (!changed)
            return true;
        if (exportRender && loaded.load())
        {
            setFailure(latencyChangedDuringExport, -1);
            return false;
        }
    }

    // 3-4. Latencies along the processing order; the device output takes the latest path, and
    // an offline stem render the latest of the nodes it captures.
    for (auto& node : nodes)
        node->plannedInputLatency = 0;
    std::int64_t devicePathLatency = 0;
    for (const std::int32_t index : processingOrder)
    {
        GraphNode& node = *nodes[static_cast<std::size_t>(index)];
        node.plannedOutputLatency = node.plannedInputLatency + node.plannedChainLatency;
        if (node.plannedOutputLatency > limit)
        {
            setFailure(invalidLatency, index);
            return false;
        }
        for (const std::int32_t routeIndex : node.outgoingRoutes)
        {
            const auto destination = routes[static_cast<std::size_t>(routeIndex)].destination;
            if (destination >= 0)
            {
                auto& input = nodes[static_cast<std::size_t>(destination)]->plannedInputLatency;
                input = std::max(input, node.plannedOutputLatency);
            }
            else
            {
                devicePathLatency = std::max(devicePathLatency, node.plannedOutputLatency);
            }
        }
    }
    std::int64_t graphOutputLatency = devicePathLatency;
    if (!outputCaptures.empty())
    {
        graphOutputLatency = 0;
        for (const auto& capture : outputCaptures)
            graphOutputLatency = std::max(
                graphOutputLatency, nodes[static_cast<std::size_t>(capture.node)]->plannedOutputLatency);
    }

    // 5. Delays, taken from the pool in a fixed order: per node its input delay and its plug-ins'
    // sidechain delays, then the routes, then the captures. Checked whole before anything is
    // published. Routes into the device output stay aligned to the device's own latency: while
    // captures replace it nobody hears it, and aligning it to an earlier captured node would ask
    // for a negative delay.
    const auto routeDelay = [&](const GraphRoute& route) noexcept
    {
        const GraphNode& source = *nodes[static_cast<std::size_t>(route.source)];
        const std::int64_t arrival =
            route.destination >= 0 ? nodes[static_cast<std::size_t>(route.destination)]->plannedInputLatency
                                   : devicePathLatency;
        if (route.auxBuffer < 0)
            return arrival - source.plannedOutputLatency;
        return arrival + source.plannedChainLatency - instrumentLatency(source, true) +
               (source.busLike ? 0 : source.plannedInputLatency) - source.plannedOutputLatency;
    };
    const auto visitDelays = [&](auto&& take) noexcept
    {
        for (auto& node : nodes)
        {
            if (!take(node->inputDelay, node->busLike ? 0 : node->plannedInputLatency))
                return false;
            std::int64_t before = 0;
            for (auto& slot : node->chain)
            {
                if (!take(slot.sidechainDelay, slot.sidechainActive ? before : 0))
                    return false;
                before += slot.plannedLatency;
            }
        }
        for (auto& route : routes)
            if (!take(route.delay, routeDelay(route)))
                return false;
        for (auto& capture : outputCaptures)
            if (!take(capture.delay, graphOutputLatency -
                                         nodes[static_cast<std::size_t>(capture.node)]->plannedOutputLatency))
                return false;
        return true;
    };
    const auto poolSize = static_cast<std::int64_t>(delayPool.size());
    std::int64_t needed = 0;
    const bool fits = visitDelays(
        [&](DelayLine&, std::int64_t length) noexcept
        {
            if (length < 0 || length > (poolSize - needed) / 2)
                return false;
            needed += 2 * length;
            return true;
        });
    if (!fits)
    {
        setFailure(delayCompensationTooLarge, -1);
        return false;
    }

    // The audio thread must never be the first to touch a page of its delay lines.
    delayPool.makeWritable(static_cast<std::size_t>(needed));

    // 6. Publish.
    std::int64_t cursor = 0;
    visitDelays(
        [&cursor](DelayLine& line, std::int64_t length) noexcept
        {
            line = DelayLine { cursor, length, 0, 0 };
            cursor += 2 * length;
            return true;
        });
    for (auto& node : nodes)
    {
        node->chainLatency = node->plannedChainLatency;
        node->inputLatency = node->plannedInputLatency;
        node->outputLatency = node->plannedOutputLatency;
        std::int64_t before = 0;
        for (std::size_t slot = 0; slot < node->chain.size(); ++slot)
        {
            auto& plugin = node->chain[slot];
            plugin.latency = plugin.plannedLatency;
            plugin.positionLatency = slot == 0 && plugin.instrument ? 0 : node->inputLatency + before;
            before += plugin.latency;
        }
    }
    for (auto& route : routes)
        route.sourceTapLatency =
            route.auxBuffer < 0
                ? 0
                : nodes[static_cast<std::size_t>(route.source)]->chainLatency -
                      instrumentLatency(*nodes[static_cast<std::size_t>(route.source)], false);
    const std::int64_t previousLatency = routingLatency;
    routingLatency = static_cast<std::int32_t>(graphOutputLatency);
    deviceLatency = devicePathLatency;
    delayPoolInUse = cursor;
    delayPlans.fetch_add(1, std::memory_order_relaxed);

    // 7. A change while streaming fades through the jump.
    if (updateMode && loaded.load())
    {
        latencyFadeSamples =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(sampleRate * 0.005)));
        latencyFadeLatency = std::max(previousLatency, graphOutputLatency);
    }
    return true;
}

} // namespace quillvane
