/*
 * Audio-thread half of input monitoring. takeInputRoutes takes the newest published route table.
 * feedInputRoutes then copies each healthy, monitored route's input into its node's buffers,
 * records one status flag word per route, and acknowledges the table's generation for the message
 * thread's status view.
 */
#include "engine/ArrangementEngineImpl.h"

#include <cmath>

// Audio input monitoring on the audio thread: no locks, no allocation, no I/O.

namespace quillvane
{

void ArrangementEngine::Impl::takeInputRoutes() noexcept
{
    inputRouteMailbox.take();
}

void ArrangementEngine::Impl::feedInputRoutes(std::int32_t frames, std::int32_t offset) noexcept
{
    // Every node is cleared first, so a node whose route was removed or failed this block hears no
    // live input.
    for (auto& node : nodes)
        node->render.liveInput = false;

    const InputRouteTable& table = inputRouteMailbox.live;
    const bool match = inputsMatch.load(std::memory_order_relaxed);
    const auto present = [&](std::int32_t at)
    { return blockInputs != nullptr && at >= 0 && at < blockInputCount && blockInputs[at] != nullptr; };
    bool audible = false;
    for (std::int32_t index = 0; index < table.count && index < maxInputRoutes; ++index)
    {
        const InputRouteEntry& entry = table.entries[static_cast<std::size_t>(index)];
        // A mono route reads its one channel for both the left and right sides.
        const std::int32_t second = entry.second >= 0 ? entry.second : entry.first;
        std::uint32_t flags = 0;
        if (!match || !present(entry.first) || !present(second))
            flags |= inputUnavailable;
        GraphNode* node = entry.node >= 0 && static_cast<std::size_t>(entry.node) < nodes.size()
                              ? nodes[static_cast<std::size_t>(entry.node)].get()
                              : nullptr;
        if (node == nullptr || node->frozen || node->track.locked)
            flags |= inputTrackLockedOrFrozen;
        if (flags == 0)
        {
            // present() has already accepted both indices. The offset moves into the device block
            // to this sub-block's first frame.
            const float* leftIn = blockInputs[entry.first] + offset;
            const float* rightIn = blockInputs[second] + offset;
            // A single non-finite sample marks the route invalid for the whole block, and nothing
            // from it is copied.
            for (std::int32_t i = 0; i < frames && flags == 0; ++i)
                if (!std::isfinite(leftIn[i]) || !std::isfinite(rightIn[i]))
                    flags = inputInvalidSamples;
            if (flags == 0 && entry.monitor)
            {
                std::copy_n(leftIn, frames, node->render.inputLeft.begin());
                std::copy_n(rightIn, frames, node->render.inputRight.begin());
                node->render.liveInput = true;
                // Sets the node's tail countdown to 10 s of samples. Example: at 48000 Hz that is
                // 480000.
                node->render.tailCountdown = static_cast<std::int64_t>(std::floor(10.0 * sampleRate));
                audible = true;
            }
        }
        // The status is stored even when the route is not monitored, so the status view can report
        // unavailable or locked routes.
        inputRouteMailbox.status[static_cast<std::size_t>(index)].store(flags, std::memory_order_relaxed);
    }
    inputMonitoringAudible = audible;
    // This release store follows every status store, so a reader that acquires this generation
    // also sees this block's flags.
    inputRouteMailbox.acknowledged.store(table.generation, std::memory_order_release);
}

} // namespace quillvane
