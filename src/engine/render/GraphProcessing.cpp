/*
 * Renders one sub-block of the processing graph. All node buffers are first cleared and physical
 * inputs fed in. Each node in processingOrder then gets its timeline ticks, is processed and
 * metered, and has its output mixed along its outgoing routes. That output goes into later nodes'
 * inputs or sidechains, or into the output pair at offset. Each route applies its own delay and
 * gain ramp. A send's level either follows an automation lane or ramps toward the level published
 * in the send's levelWord. When output captures exist, they replace whatever the routes wrote to
 * the output.
 */
#include "engine/ArrangementEngineImpl.h"
#include "engine/graph/PanLaw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

// The walk through the graph for one sub-block: every node once, in processing order, its
// output carried along its routes. Audio thread: no locks, no allocation, no I/O.

namespace quillvane
{
namespace
{

// The ramp is 5 ms long, at least one step; for example, 48000 Hz gives 240 steps, and any rate
// below 400 Hz gives 1.
std::int32_t rampLength(double rate) noexcept
{
    return std::max(1, static_cast<std::int32_t>(std::floor(rate * 0.005)));
}

// Eight running maxima side by side, so the loop need not wait on one running maximum from
// sample to sample and the compiler can vectorise it. The largest of them is the same value a
// single running maximum finds (NaN samples are passed over either way).
float largestMagnitude(const float* samples, std::int32_t frames) noexcept
{
    // Lanes start at 0, so empty or silent input returns 0.
    constexpr std::int32_t width = 8;
    std::array<float, width> lanes {};
    std::int32_t i = 0;
    for (; i + width <= frames; i += width)
        for (std::int32_t k = 0; k < width; ++k)
            lanes[static_cast<std::size_t>(k)] =
                std::max(lanes[static_cast<std::size_t>(k)], std::abs(samples[i + k]));
    float largest = 0.0f;
    // Frames left over from the 8-wide loop, such as 3 of 35, are handled one by one.
    for (; i < frames; ++i)
        largest = std::max(largest, std::abs(samples[i]));
    for (const float lane : lanes)
        largest = std::max(largest, lane);
    return largest;
}

bool laneActive(const ScheduleTrack* track, std::int32_t lane) noexcept
{
    if (track == nullptr || lane < 0 || static_cast<std::size_t>(lane) >= track->lanes.size())
        return false;
    const AutomationLane& automation = track->lanes[static_cast<std::size_t>(lane)].lane;
    // Only a lane in read mode that has at least one point drives its target.
    return automation.readMode == AutomationReadMode::read && !automation.points.empty();
}

// An offline routing target, or a node whose track the schedule marks as isolated: its audio
// reaches only other such nodes (and sidechains).
bool isolated(const GraphNode& node) noexcept
{
    // When a schedule is attached, its track takes precedence over the node's own copy.
    const Track& track = node.scheduleTrack != nullptr ? node.scheduleTrack->track : node.track;
    return node.offlineRoutingTarget || track.auxiliaryOwner;
}

// The lane that drives a send route now, or -1.
std::int32_t sendLane(const GraphNode& node, const GraphRoute& route) noexcept
{
    const ScheduleTrack* track = node.scheduleTrack;
    const auto index = static_cast<std::size_t>(route.sendIndex);
    // sendLanes maps a send index to a lane index; without a schedule, or past the end of that
    // table, there is no lane.
    const std::int32_t lane =
        track != nullptr && index < track->sendLanes.size() ? track->sendLanes[index] : -1;
    return laneActive(track, lane) ? lane : -1;
}

} // namespace

void ArrangementEngine::Impl::processGraph(std::int32_t frames, float* outLeft, float* outRight,
                                           std::int32_t offset)
{
    // Example of the decay below: 480 frames at 48000 Hz is 10 ms, giving 10^(-24·480/(20·48000))
    // = 10^-0.012 ≈ 0.973, a 0.24 dB fall per sub-block.
    const auto count = static_cast<std::size_t>(frames);
    // 1. Meters fall by 24 dB per second.
    const auto decay = static_cast<float>(std::pow(10.0, -24.0 * frames / (20.0 * sampleRate)));

    // 2.
    for (auto& node : nodes)
    {
        // Buffers are zeroed first because routes below only add into them.
        NodeRenderState& render = node->render;
        for (auto* buffer : { &render.inputLeft, &render.inputRight, &render.sidechainLeft,
                              &render.sidechainRight, &render.outputLeft, &render.outputRight })
            std::fill_n(buffer->begin(), count, 0.0f);
    }

    // 3. Physical inputs into the audio tracks that monitor them.
    feedInputRoutes(frames, offset);

    // 4.
    bool anySolo = false;
    // Solo is gathered once for the whole sub-block and passed to isAudible for each node.
    for (const auto& node : nodes)
        anySolo = anySolo || node->solo.load(std::memory_order_relaxed);

    // Delay memory shared by all routes and captures, passed to pushDelay; null when there is
    // none.
    float* pool = delayPool.empty() ? nullptr : delayPool.data();
    // A node's input holds only what nodes earlier in processingOrder have routed to it, because
    // routes are written during the source's turn.
    for (const std::int32_t index : processingOrder)
    {
        GraphNode& node = *nodes[static_cast<std::size_t>(index)];
        NodeRenderState& render = node.render;

        // 5.1 The node's own timeline.
        if (render.latencyOffset == 0)
        {
            // With no latency offset, the node shares the block's tick table.
            std::copy_n(tickTable.begin(), count, render.ticks.begin());
        }
        else
        {
            // A delayed node reads ticks latencyOffset samples earlier; with the transport
            // stopped, every frame gets the same tick.
            for (std::int32_t i = 0; i < frames; ++i)
                render.ticks[static_cast<std::size_t>(i)] =
                    tickAt(wrapPosition(position + (transportRunning ? i : 0) - render.latencyOffset));
        }

        // 5.2-5.3
        const bool audible = isAudible(static_cast<std::size_t>(index), anySolo);
        processNode(node, frames, audible, index);
        // A failure ends the sub-block at once; later nodes stay unprocessed, and the output keeps
        // what was routed so far.
        if (failureCode.load(std::memory_order_relaxed) != noEngineFailure)
            return;

        // 5.4 Meters.
        const std::array<const SubBlockBuffer*, 6> metered { &render.inputLeft,     &render.inputRight,
                                                             &render.outputLeft,    &render.outputRight,
                                                             &render.sidechainLeft, &render.sidechainRight };
        // Each meter decays and then takes the larger of that value and this sub-block's peak. For
        // example, a meter at 0.8 with a peak of 0.5 becomes max(0.8·0.973, 0.5) ≈ 0.778.
        for (std::size_t meter = 0; meter < metered.size(); ++meter)
            render.meters[meter] =
                std::max(render.meters[meter] * decay, largestMagnitude(metered[meter]->data(), frames));

        // 5.5 Routes.
        for (const std::int32_t routeIndex : node.outgoingRoutes)
        {
            GraphRoute& route = routes[static_cast<std::size_t>(routeIndex)];
            // A negative destination means the engine's output pair rather than another node.
            GraphNode* destination =
                route.destination >= 0 ? nodes[static_cast<std::size_t>(route.destination)].get() : nullptr;

            // 1. What an isolated or offline-routed source may reach.
            if (isolated(node) && !route.sidechain && (destination == nullptr || !isolated(*destination)))
                continue;

            // 2. Source pair.
            const float* sourceLeft = render.outputLeft.data();
            const float* sourceRight = render.outputRight.data();
            // An aux output index out of range falls back to the main or pre-fader pair, and an
            // aux tap takes precedence over preFader.
            const bool auxTap =
                route.auxBuffer >= 0 && static_cast<std::size_t>(route.auxBuffer) < node.auxOutputs.size();
            if (auxTap)
            {
                sourceLeft = node.auxOutputs[static_cast<std::size_t>(route.auxBuffer)].left.data();
                sourceRight = node.auxOutputs[static_cast<std::size_t>(route.auxBuffer)].right.data();
            }
            else if (route.preFader)
            {
                sourceLeft = render.preFaderLeft.data();
                sourceRight = render.preFaderRight.data();
            }

            // 3. Destination.
            float* destinationLeft = nullptr;
            float* destinationRight = nullptr;
            if (destination != nullptr)
            {
                destinationLeft = route.sidechain ? destination->render.sidechainLeft.data()
                                                  : destination->render.inputLeft.data();
                destinationRight = route.sidechain ? destination->render.sidechainRight.data()
                                                   : destination->render.inputRight.data();
                // The destination's tail countdown is raised to the source's, never lowered.
                if (render.tailCountdown > 0)
                    destination->render.tailCountdown =
                        std::max(destination->render.tailCountdown, render.tailCountdown);
            }
            else if (!route.sidechain)
            {
                // A sidechain route with no destination leaves both pointers null: its samples
                // still pass through level, delay and gain ramp but are written nowhere.
                destinationLeft = outLeft + offset;
                destinationRight = outRight + offset;
            }

            // 4.
            std::uint32_t sendFlags = 0;
            const bool isSend =
                route.sendIndex >= 0 && static_cast<std::size_t>(route.sendIndex) < node.sendStates.size();
            const SendState* send =
                isSend ? &node.sendStates[static_cast<std::size_t>(route.sendIndex)] : nullptr;
            // A lane-driven send changes from frame to frame, so it can never take the steady
            // shortcut.
            const bool laneDriven = isSend && sendLane(node, route) >= 0;
            // Non-send routes keep a level of 1.
            float level = 1.0f;
            for (std::int32_t i = 0; i < frames; ++i)
            {
                if (isSend)
                    level = sendLevel(node, route, render.ticks[static_cast<std::size_t>(i)], sendFlags);
                // Only aux taps are muted here for a node that is not audible.
                if (auxTap && !audible)
                    level = 0.0f;
                float left = level * sourceLeft[i];
                float right = level * sourceRight[i];
                // The delay acts after the send level and before the route gain.
                pushDelay(route.delay, pool, left, right);
                if (route.gainSteps > 0)
                {
                    // The gain moves linearly toward its target. For example, from 0 toward 1 with
                    // 4 steps left, it goes 0.25, 0.5, 0.75, 1.
                    route.gain += (route.targetGain - route.gain) / static_cast<float>(route.gainSteps);
                    --route.gainSteps;
                }
                if (destinationLeft != nullptr)
                {
                    destinationLeft[i] += left * route.gain;
                    destinationRight[i] += right * route.gain;
                }
                // Once nothing moves any more, the rest of the sub-block is one gain.
                const bool steady = (!isSend || (!laneDriven && send->rampSteps == 0)) &&
                                    route.gainSteps == 0 && route.delay.length == 0;
                // The check comes after frame i is written, so no frame is added twice. The
                // shortcut reads sourceLeft[k] directly, bypassing pushDelay, which is why the
                // delay length must be 0.
                if (steady)
                {
                    const float gain = level * route.gain;
                    if (destinationLeft != nullptr)
                    {
                        for (std::int32_t k = i + 1; k < frames; ++k)
                        {
                            destinationLeft[k] += gain * sourceLeft[k];
                            destinationRight[k] += gain * sourceRight[k];
                        }
                    }
                    break;
                }
            }

            // 5.
            if (isSend)
            {
                // The level played and the flags from the last sendLevel call are stored together
                // with the rendered flag in one packed atomic word.
                SendState& played = node.sendStates[static_cast<std::size_t>(route.sendIndex)];
                played.usedWord.store(SendState::pack(std::bit_cast<std::uint32_t>(played.currentLevel),
                                                      sendFlags | SendState::renderedFlag));
            }
        }
    }

    // 6. A stem render hears only its captured nodes.
    if (!outputCaptures.empty())
    {
        // Captures replace the mix the routes have already written to the output pair.
        std::fill_n(outLeft + offset, count, 0.0f);
        std::fill_n(outRight + offset, count, 0.0f);
        for (auto& capture : outputCaptures)
        {
            // Capture entries naming no valid node are skipped.
            if (capture.node < 0 || static_cast<std::size_t>(capture.node) >= nodes.size())
                continue;
            const NodeRenderState& render = nodes[static_cast<std::size_t>(capture.node)]->render;
            for (std::int32_t i = 0; i < frames; ++i)
            {
                float left = render.outputLeft[static_cast<std::size_t>(i)];
                float right = render.outputRight[static_cast<std::size_t>(i)];
                // Each capture has its own delay, applied before its output is added.
                pushDelay(capture.delay, pool, left, right);
                outLeft[offset + i] += left;
                outRight[offset + i] += right;
            }
        }
    }
}

float ArrangementEngine::Impl::sendLevel(GraphNode& node, const GraphRoute& route, std::int64_t tick,
                                         std::uint32_t& flags) noexcept
{
    // Called for each frame until the route turns steady, and each call advances a ramp by one
    // step, so the ramp's length is counted in frames.
    const auto index = static_cast<std::size_t>(route.sendIndex);
    SendState& send = node.sendStates[index];
    std::uint8_t& automatedBefore = node.render.sendAutomatedBefore[index];
    const ScheduleTrack* track = node.scheduleTrack;
    const std::int32_t lane =
        track != nullptr && index < track->sendLanes.size() ? track->sendLanes[index] : -1;
    if (laneActive(track, lane))
    {
        // stored is passed to valueAt: it is the track's own level for this send, or the current
        // target when the track lists fewer sends.
        const float stored =
            index < track->track.sends.size() ? track->track.sends[index].level : send.targetLevel;
        send.currentLevel =
            static_cast<float>(track->lanes[static_cast<std::size_t>(lane)].lane.valueAt(tick, stored));
        // Automation sets the level directly and cancels any ramp. automatedBefore records this,
        // so the next unautomated frame starts a fresh ramp from the automated value.
        send.rampSteps = 0;
        automatedBefore = 1;
        flags = SendState::automatedFlag;
        return send.currentLevel;
    }
    const std::uint64_t word = send.levelWord.load(std::memory_order_relaxed);
    const float preview = SendState::highLevel(word);
    // A non-negative highLevel value takes precedence over lowLevel.
    const float target = preview >= 0.0f ? preview : SendState::lowLevel(word);
    // A new target, or the first frame after automation, restarts a full ramp. For example, at
    // 48000 Hz a change from 0.2 to 0.8 moves 0.0025 per frame over 240 frames.
    if (target != send.targetLevel || automatedBefore != 0)
    {
        send.targetLevel = target;
        send.rampSteps = rampLength(sampleRate);
    }
    if (send.rampSteps > 0)
    {
        send.currentLevel += (send.targetLevel - send.currentLevel) / static_cast<float>(send.rampSteps);
        --send.rampSteps;
    }
    automatedBefore = 0;
    // previewingFlag is reported while the high value is in force.
    flags = preview >= 0.0f ? SendState::previewingFlag : 0;
    return send.currentLevel;
}

} // namespace quillvane
