/*
 * Passes route tables from the message thread to the audio thread through per-slot states. publish
 * claims a free or unread slot with a compare-exchange, fills it and stamps a rising sequence.
 * take picks the published slot newer than `live`, claims it, copies it and frees it.
 */
#include "engine/input/InputRouteMailbox.h"

namespace quillvane
{

bool InputRouteMailbox::publish(const InputRouteTable& table) noexcept
{
    for (Slot& slot : slots)
    {
        // The outer loop is over slots, so the first slot that is free or still holds an unread
        // table wins, and an unread older table may be overwritten.
        for (const std::uint32_t from : { 0u, 2u })
        {
            std::uint32_t expected = from;
            if (!slot.state.compare_exchange_strong(expected, 1u, std::memory_order_acq_rel))
                continue;
            slot.table = table;
            // Generation and sequence both become published + 1; after four publishes the next
            // table carries 5.
            slot.table.generation = published + 1;
            slot.sequence.store(published + 1, std::memory_order_relaxed);
            // This release store pairs with take's acquire load, so the table contents are visible
            // before the slot reads as published.
            slot.state.store(2u, std::memory_order_release);
            ++published;
            return true;
        }
    }
    return false;
}

bool InputRouteMailbox::take() noexcept
{
    Slot* newest = nullptr;
    // Starting from live.generation skips tables already taken. For example, with live at 3 and
    // published slots at 4 and 5, slot 5 is chosen and slot 4 is left for publish to reuse.
    std::uint64_t newestSequence = live.generation;
    for (Slot& slot : slots)
    {
        if (slot.state.load(std::memory_order_acquire) != 2u)
            continue;
        const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
        if (sequence > newestSequence)
        {
            newest = &slot;
            newestSequence = sequence;
        }
    }
    if (newest == nullptr)
        return false;
    std::uint32_t expected = 2u;
    // This fails if publish reclaimed the slot after the scan; the caller gets false and a later
    // call can retry.
    if (!newest->state.compare_exchange_strong(expected, 3u, std::memory_order_acq_rel))
        return false;
    live = newest->table;
    // Statuses describe the entries of `live`, so they are zeroed with each new table.
    for (auto& word : status)
        word.store(0, std::memory_order_relaxed);
    newest->state.store(0u, std::memory_order_release);
    return true;
}

void InputRouteMailbox::reset() noexcept
{
    for (Slot& slot : slots)
    {
        slot.state.store(0u);
        slot.sequence.store(0u);
        slot.table = InputRouteTable {};
    }
    live = InputRouteTable {};
    for (auto& word : status)
        word.store(0);
    published = 0;
    acknowledged.store(0);
}

} // namespace quillvane
