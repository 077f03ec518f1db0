/*
 * Implements the sequence-numbered multi-producer queue. Producers claim a position by
 * compare-and-swap and publish by advancing that cell's sequence; the single consumer on the
 * device thread peeks and pops in order.
 */
#include "engine/monitor/MidiInputQueue.h"

#include <type_traits>

namespace quillvane
{

static_assert(std::is_trivially_copyable_v<MidiInputEntry>);
// A power-of-two capacity keeps position % capacity continuous when the 64-bit indices wrap.
static_assert((MidiInputQueue::capacity & (MidiInputQueue::capacity - 1)) == 0);

MidiInputQueue::MidiInputQueue()
    : cells(std::make_unique<Cell[]>(capacity))
{
    // Cell i starts with sequence i, so on the first lap it is free exactly for position i.
    for (std::size_t index = 0; index < capacity; ++index)
        cells[index].sequence.store(index, std::memory_order_relaxed);
}

MidiInputPushResult MidiInputQueue::push(const MidiInputEntry& entry) noexcept
{
    std::uint64_t position = written.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < maxPushAttempts; ++attempt)
    {
        Cell& cell = cells[position % capacity];
        const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (sequence == position)
        {
            if (!contentionForced.load(std::memory_order_relaxed) &&
                written.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                // The entry is written before the release store, so peek's acquire load never sees
                // it half-written.
                cell.entry = entry;
                cell.sequence.store(position + 1, std::memory_order_release);
                return MidiInputPushResult::pushed;
            }
            // A lost claim reloaded the write index (or the test hook refused it): try again.
            if (contentionForced.load(std::memory_order_relaxed))
                position = written.load(std::memory_order_relaxed);
        }
        else if (sequence < position)
        {
            // The entry still holds data from the previous lap that the consumer has not read.
            return MidiInputPushResult::full;
        }
        else
        {
            // A larger sequence means another producer has already claimed this position; catch up
            // with the current write index.
            position = written.load(std::memory_order_relaxed);
        }
    }
    return MidiInputPushResult::contended;
}

const MidiInputEntry* MidiInputQueue::peek() const noexcept
{
    const std::uint64_t position = read.load(std::memory_order_relaxed);
    const Cell& cell = cells[position % capacity];
    // position + 1 is the value a producer stores when it publishes this lap's entry.
    if (cell.sequence.load(std::memory_order_acquire) != position + 1)
        return nullptr;
    return &cell.entry;
}

void MidiInputQueue::pop() noexcept
{
    const std::uint64_t position = read.load(std::memory_order_relaxed);
    // Must follow a peek that returned an entry. With capacity 2048, popping position 2952 stores
    // 5000 into cell 904, which is the value a producer waits for at position 5000.
    cells[position % capacity].sequence.store(position + capacity, std::memory_order_release);
    read.store(position + 1, std::memory_order_release);
}

std::uint64_t MidiInputQueue::writeIndex() const noexcept
{
    return written.load(std::memory_order_acquire);
}

std::uint64_t MidiInputQueue::readIndex() const noexcept
{
    return read.load(std::memory_order_acquire);
}

void MidiInputQueue::simulateContention(bool on) noexcept
{
    contentionForced.store(on, std::memory_order_relaxed);
}

} // namespace quillvane
