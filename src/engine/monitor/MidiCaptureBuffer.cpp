/*
 * Carries MIDI take records from the device thread to the message thread through a fixed
 * single-writer, single-reader ring, and publishes each take's id and state bits in one atomic
 * word. The writer refuses records when the ring is full and flags the take as failed; the reader
 * drains everything written so far.
 */
#include "engine/monitor/MidiCaptureBuffer.h"

#include <type_traits>

namespace quillvane
{

// Records are copied by plain assignment across threads and start out as zeroed memory.
static_assert(std::is_trivially_copyable_v<MidiCaptureRecord>);

void PublishedMidiTakeState::reset(std::uint64_t takeId) noexcept
{
    // The id is cut to 60 bits and shifted above the four state bits, which start cleared.
    word.store((takeId & maxTakeId) << 4, std::memory_order_release);
}

void PublishedMidiTakeState::add(std::uint32_t bits) noexcept
{
    // Only the low four bits are taken, and OR-ing keeps a bit set until the next reset.
    word.fetch_or(bits & 0xFU, std::memory_order_acq_rel);
}

MidiTakeState PublishedMidiTakeState::load() const noexcept
{
    const std::uint64_t value = word.load(std::memory_order_acquire);
    return { value >> 4, static_cast<std::uint32_t>(value & 0xFU) };
}

MidiCaptureBuffer::MidiCaptureBuffer()
    : records(capacity)
{
    // Mapped now, so the device thread never takes a page fault; a record is always written
    // before it is read, so the zeros are never seen.
    records.makeWritable(capacity);
}

bool MidiCaptureBuffer::write(const MidiCaptureRecord& record, PublishedMidiTakeState& takeState) noexcept
{
    const bool takeEnd = record.kind == MidiCaptureRecordKind::takeEnd;
    // Once the take has failed, further events are dropped without touching the state again.
    if (record.kind == MidiCaptureRecordKind::event && (takeState.load().bits & MidiTakeState::failed) != 0)
        return false;
    const std::uint64_t writeAt = written.load(std::memory_order_relaxed);
    // Events and other markers may fill capacity - 1 slots, and only a take end may take the last
    // one. With 65535 unread records, an event is refused but the end still fits.
    const std::uint64_t room = takeEnd ? capacity : capacity - 1;
    if (writeAt - read.load(std::memory_order_acquire) >= room)
    {
        takeState.add(MidiTakeState::failed);
        return false;
    }
    records[writeAt % capacity] = record;
    // Published after the copy, so the acquire in drain sees a complete record.
    written.store(writeAt + 1, std::memory_order_release);
    return true;
}

std::vector<MidiCaptureRecord> MidiCaptureBuffer::drain()
{
    const std::uint64_t readFrom = read.load(std::memory_order_relaxed);
    const std::uint64_t readTo = written.load(std::memory_order_acquire);
    std::vector<MidiCaptureRecord> result;
    if (readTo == readFrom)
        return result;
    result.reserve(static_cast<std::size_t>(readTo - readFrom));
    for (std::uint64_t index = readFrom; index != readTo; ++index)
        result.push_back(records[index % capacity]);
    // Released only after every copy, so the writer cannot reuse a slot that is still being read.
    read.store(readTo, std::memory_order_release);
    return result;
}

std::uint64_t MidiCaptureBuffer::unread() const noexcept
{
    return written.load(std::memory_order_acquire) - read.load(std::memory_order_acquire);
}

} // namespace quillvane
