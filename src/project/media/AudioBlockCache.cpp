// Filling the media store's block slots: foreground prefetches and the fill worker's passes.
// Fills serialise on the cache mutex and read the disk while holding it; realtime readers never
// take it (see AudioAssetSample.cpp for their side of the slot protocol).

#include "project/media/AudioMediaStore.h"
#include "project/media/AudioPCMSourceState.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace quillvane
{
namespace
{

constexpr std::uint64_t slotBufferBytes = audioBlockSlotFloats * sizeof(float);

bool holdsBlock(const AudioBlockSlot& slot, std::uint64_t sourceId, std::uint64_t block) noexcept
{
    return (slot.state.load(std::memory_order_acquire) & 1u) != 0 && slot.sourceId == sourceId &&
           slot.blockIndex == block;
}

// The first slot never used, else the least recently used ready slot nobody is reading (the
// earlier one on a tie); null when every slot is busy. Cache mutex held.
AudioBlockSlot* chooseSlot(AudioMediaStore& store) noexcept
{
    AudioBlockSlot* oldest = nullptr;
    for (AudioBlockSlot& slot : store.slots)
    {
        if (slot.buffer == nullptr)
            return &slot;
        if (slot.state.load(std::memory_order_relaxed) == 1 &&
            (oldest == nullptr || slot.lastUse < oldest->lastUse))
            oldest = &slot;
    }
    return oldest;
}

// Takes the slot for a fill: a fresh slot gets its buffer, a used one must still be ready with
// nobody inside. False when a reader got in first.
bool claimSlot(AudioMediaStore& store, AudioBlockSlot& slot)
{
    if (slot.buffer == nullptr)
    {
        // calloc: fresh zero pages that are only committed once written (a mono block fills half).
        slot.buffer = static_cast<float*>(std::calloc(audioBlockSlotFloats, sizeof(float)));
        if (slot.buffer == nullptr)
            throw std::bad_alloc();
        store.cacheBytes.fetch_add(slotBufferBytes, std::memory_order_relaxed);
        return true;
    }
    std::uint32_t ready = 1;
    return slot.state.compare_exchange_strong(ready, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

void fillRange(const AudioPCMSource& source, AudioPCMSource::Impl& state, std::uint64_t start,
               std::uint64_t count)
{
    if (start >= state.frames || count == 0)
        return;
    count = std::min(count, state.frames - start);

    AudioMediaStore& store = AudioMediaStore::instance();
    const std::scoped_lock lock(store.cacheMutex);
    const std::uint64_t last = (start + count - 1) >> audioBlockShift;
    for (std::uint64_t block = start >> audioBlockShift; block <= last; ++block)
    {
        std::atomic<AudioBlockSlot*>& entry = state.blockTable[block];
        if (AudioBlockSlot* cached = entry.load(std::memory_order_acquire);
            cached != nullptr && holdsBlock(*cached, state.sourceId, block))
        {
            cached->lastUse = ++store.useClock;
            continue;
        }

        AudioBlockSlot* slot = chooseSlot(store);
        if (slot == nullptr || !claimSlot(store, *slot))
            continue; // stays missing; the next realtime miss asks again

        slot->sourceId = state.sourceId;
        slot->blockIndex = block;
        const std::uint64_t first = block << audioBlockShift;
        try
        {
            source.readFrames(first, std::min(state.frames - first, audioBlockFrames), slot->buffer);
        }
        catch (...)
        {
            // A free eviction candidate that matches no block.
            slot->sourceId = 0;
            slot->state.store(1, std::memory_order_release);
            throw;
        }
        slot->lastUse = ++store.useClock;
        slot->state.store(1, std::memory_order_release);
        entry.store(slot, std::memory_order_release);
    }
}

// Serves every pending request with the block and about two seconds on either side of it.
void serveRequests(const AudioPCMSource& source, AudioPCMSource::Impl& state)
{
    const std::uint64_t margin = 2 * std::uint64_t { state.sampleRate };
    for (std::atomic<std::uint64_t>& request : state.requests)
    {
        const std::uint64_t value = request.exchange(0, std::memory_order_relaxed);
        if (value == 0)
            continue;
        const std::uint64_t blockStart = (value - 1) << audioBlockShift;
        const std::uint64_t fillStart = blockStart > margin ? blockStart - margin : 0;
        if (fillStart >= state.frames)
            continue;
        fillRange(source, state, fillStart,
                  std::min(2 * margin + audioBlockFrames, state.frames - fillStart));
    }
}

} // namespace

void AudioPCMSource::prefetch(std::uint64_t startFrame, std::uint64_t count) const
{
    Impl& state = requireStoreState(*this);
    if (startFrame == drainRequests)
        serveRequests(*this, state);
    else
        fillRange(*this, state, startFrame, count);
}

} // namespace quillvane
