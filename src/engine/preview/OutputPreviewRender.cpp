#include "engine/ArrangementEngineImpl.h"

#include "audio/preview/BrowserLoopPreview.h"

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

    // 2-5. The current loop, or the current preview engine in chunks of at most one sub-block;
    // an empty slot is a detach.
    if (previews.currentSlot < 0)
        return;
    const auto& current = previews.slots[static_cast<std::size_t>(previews.currentSlot)];
    if (BrowserLoopPreview* loop = current.loop.get())
    {
        mixLoopPreview(*loop, left, right, frames);
        return;
    }
    ArrangementEngine* preview = current.engine.get();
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

void ArrangementEngine::Impl::mixLoopPreview(BrowserLoopPreview& loop, float* left, float* right,
                                             std::int32_t frames) noexcept
{
    if (scheduleInUse == nullptr || frames < 1)
        return;
    const std::size_t count = std::min(static_cast<std::size_t>(frames), maxSubBlockFrames);
    std::fill_n(previews.scratchLeft.begin(), count, 0.0f);
    std::fill_n(previews.scratchRight.begin(), count, 0.0f);
    const double anchorTick = loopEnabled ? scheduleInUse->quarterAtSample(loopStart) * 960.0 : 0.0;

    // While the song plays the loop sounds where the song is heard: behind the graph's latency,
    // and silent while the delay lines still fill after a relocation.
    auto done = static_cast<std::int64_t>(
        transportRunning ? std::min<std::int64_t>(static_cast<std::int64_t>(count), preRollMuteRemaining)
                         : 0);
    while (done < static_cast<std::int64_t>(count))
    {
        const std::int64_t at = wrapPosition(transportRunning ? position - routingLatency + done : position);
        std::int64_t stretch = static_cast<std::int64_t>(count) - done;
        // The loop reads contiguous song samples: a stretch never crosses the transport loop's end.
        if (transportRunning && loopEnabled && at < loopEnd)
            stretch = std::min(stretch, loopEnd - at);
        loop.render(previews.scratchLeft.data() + done, previews.scratchRight.data() + done,
                    static_cast<int>(stretch), scheduleInUse->tempoTimeline, at, transportRunning,
                    anchorTick);
        done += stretch;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        left[i] += previews.scratchLeft[i];
        right[i] += previews.scratchRight[i];
    }
}

} // namespace quillvane
