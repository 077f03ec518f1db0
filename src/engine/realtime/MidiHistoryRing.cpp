/*
 * Keeps a single-writer, single-reader ring of history records, indexed by two 64-bit counters
 * that only grow. append writes a slot and then publishes the write counter. takeAll and drain
 * read up to the write counter they loaded, and only then publish the read counter. A slot's index
 * is its counter modulo capacity, and the difference between the counters is the unread count, so
 * full and empty need no extra flag.
 */
#include "engine/realtime/MidiHistoryRing.h"

#include <algorithm>
#include <type_traits>

namespace quillvane
{

static_assert(std::is_trivially_copyable_v<MidiHistoryRecord>);
// A power-of-two capacity divides 2^64, so counter % capacity stays continuous even when a counter
// wraps.
static_assert((MidiHistoryRing::capacity & (MidiHistoryRing::capacity - 1)) == 0);

MidiHistoryRing::MidiHistoryRing()
    : slots(capacity)
{
    // Mapped now, so the writer never takes a page fault; a slot is always written before it
    // is read, so the zeros are never seen.
    slots.makeWritable(capacity);
}

bool MidiHistoryRing::append(const MidiHistoryRecord& record) noexcept
{
    const std::uint64_t writeAt = written.load(std::memory_order_relaxed);
    // Unsigned subtraction gives the unread count. For example, written 70000 and read 4464 give
    // 65536, so the ring is full and the record is refused.
    if (writeAt - read.load(std::memory_order_acquire) >= capacity)
        return false;
    slots[writeAt % capacity] = record;
    written.store(writeAt + 1, std::memory_order_release);
    return true;
}

std::vector<MidiHistoryRecord> MidiHistoryRing::takeAll()
{
    const std::uint64_t readFrom = read.load(std::memory_order_relaxed);
    const std::uint64_t readTo = written.load(std::memory_order_acquire);
    std::vector<MidiHistoryRecord> records;
    records.reserve(static_cast<std::size_t>(readTo - readFrom));
    for (std::uint64_t index = readFrom; index != readTo; ++index)
        records.push_back(slots[index % capacity]);
    // The read counter is published only after every copy is made, so the writer cannot refill a
    // slot that is still being read.
    read.store(readTo, std::memory_order_release);
    return records;
}

std::size_t MidiHistoryRing::drain(const MidiHistoryReader& reader)
{
    const std::uint64_t readFrom = read.load(std::memory_order_relaxed);
    const std::uint64_t readTo = written.load(std::memory_order_acquire);
    std::uint64_t at = readFrom;
    while (at != readTo)
    {
        const std::size_t offset = static_cast<std::size_t>(at % capacity);
        // A run stops at the end of the array. With at 65530 and readTo 65540, the first run is 6
        // records from offset 65530, then 4 from offset 0.
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(readTo - at, capacity - offset));
        const std::uint64_t next = at + run;
        // The writer may reuse the slots only after the read counter passes them.
        struct Publish
        {
            std::atomic<std::uint64_t>& counter;
            std::uint64_t value;
            ~Publish() { counter.store(value, std::memory_order_release); }
        } publish { read, next };
        reader(std::span<const MidiHistoryRecord>(slots.data() + offset, run));
        at = next;
    }
    return static_cast<std::size_t>(readTo - readFrom);
}

std::uint64_t MidiHistoryRing::writeCounter() const noexcept
{
    return written.load(std::memory_order_acquire);
}

std::uint64_t MidiHistoryRing::readCounter() const noexcept
{
    return read.load(std::memory_order_acquire);
}

} // namespace quillvane
