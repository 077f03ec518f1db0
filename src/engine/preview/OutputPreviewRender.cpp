#include "engine/ArrangementEngineImpl.h"

#include <algorithm>

// The output preview on the parent's audio thread: no locks, no allocation, and no shared
// pointer is ever released here.

namespace quillvane
{

void ArrangementEngine::Impl::mixOutputPreview(float* left, float* right, std::int32_t frames,
                                               double time) noexcept
{
    // 1. Take new publications; an older one is handed straight back.
    for (std::size_t index = 0; index < previews.slots.size(); ++index)
    {
        auto& slot = previews.slots[index];
        std::uint32_t expected = 2u;
        if (!slot.state.compare_exchange_strong(expected, 3u, std::memory_order_acq_rel))
            continue;
        const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
        if (sequence > previews.appliedSequence)
        {
            if (previews.currentSlot >= 0)
            {
                auto& retired = previews.slots[static_cast<std::size_t>(previews.currentSlot)];
                if (retired.engine != nullptr)
                    retired.engine->impl->transportRunning = false;
                retired.state.store(0u, std::memory_order_release);
            }
            previews.currentSlot = static_cast<std::int32_t>(index);
            previews.appliedSequence = sequence;
        }
        else
        {
            if (slot.engine != nullptr)
                slot.engine->impl->transportRunning = false;
            slot.state.store(0u, std::memory_order_release);
        }
    }

    // 2-5. The current preview engine, in chunks of at most one sub-block.
    if (previews.currentSlot < 0)
        return;
    ArrangementEngine* preview = previews.slots[static_cast<std::size_t>(previews.currentSlot)].engine.get();
    if (preview == nullptr)
        return;
    std::int32_t done = 0;
    while (done < frames)
    {
        const auto chunk =
            std::min<std::int32_t>(frames - done, static_cast<std::int32_t>(maxSubBlockFrames));
        preview->impl->renderBlock(previews.scratchLeft.data(), previews.scratchRight.data(), chunk,
                                   time + static_cast<double>(done) / sampleRate, nullptr, 0);
        for (std::int32_t i = 0; i < chunk; ++i)
        {
            left[done + i] += previews.scratchLeft[static_cast<std::size_t>(i)];
            right[done + i] += previews.scratchRight[static_cast<std::size_t>(i)];
        }
        done += chunk;
    }
}

} // namespace quillvane
