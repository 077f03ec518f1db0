/*
 * Keeps a fixed table of monitor sessions and checks live events before they travel to one. open
 * takes the lowest slot whose id is 0, packs slot, node and serial into the id, writes the slot's
 * fields and publishes the id last. Every later call finds the slot from the id's low bits, and
 * close and holds only act when the slot still holds that exact id. The two free functions check
 * an event's MIDI ranges and whether its due time is close enough to the chosen clock.
 */
#include "engine/monitor/MidiMonitorSessions.h"

#include <cmath>
#include <stdexcept>

namespace quillvane
{

std::uint64_t MidiMonitorSessions::open(std::int32_t instrumentNode, std::int32_t trackIndex,
                                        std::int32_t fixedNote, bool ownsInput)
{
    // slotCount stands for "no free slot" until the scan finds one.
    std::size_t free = slotCount;
    for (std::size_t slot = 0; slot < slotCount; ++slot)
        if (slots[slot].id.load(std::memory_order_acquire) == 0)
        {
            free = slot;
            break;
        }
    if (free == slotCount)
        throw std::runtime_error("Release an existing MIDI monitor before adding another input owner.");
    // The serial fills bits 13-63 (51 bits); a larger one would lose its top bits in the shift
    // below.
    if (nextSerial > maxSerial)
        throw std::runtime_error("MIDI monitor session limit reached.");

    // Slot 5, node 70, serial 2 gives 5 | (6 << 7) | (2 << 13) = 5 + 768 + 16384 = 17157, since 70
    // & 0x3F is 6.
    const std::uint64_t id = static_cast<std::uint64_t>(free) |
                             (static_cast<std::uint64_t>(instrumentNode & 0x3F) << 7) | (nextSerial << 13);
    ++nextSerial;
    Slot& slot = slots[free];
    slot.fixedNote.store(fixedNote, std::memory_order_relaxed);
    slot.trackIndex.store(trackIndex, std::memory_order_relaxed);
    slot.inputOwner.store(ownsInput ? id : 0, std::memory_order_relaxed);
    // Storing the id last, with release, is what lets a reader that loads it with acquire see the
    // fields written above.
    slot.id.store(id, std::memory_order_release);
    return id;
}

bool MidiMonitorSessions::close(std::uint64_t sessionId) noexcept
{
    // Without this, expected 0 would match any free slot and report a close that did nothing.
    if (sessionId == 0)
        return false;
    std::uint64_t expected = sessionId;
    // Only the exact id is swapped out, so a stale id from a slot that was reopened with a newer
    // serial fails and leaves the new session open.
    return slots[midiMonitorSlotOf(sessionId)].id.compare_exchange_strong(expected, 0,
                                                                          std::memory_order_acq_rel);
}

void MidiMonitorSessions::closeAll() noexcept
{
    for (Slot& slot : slots)
        slot.id.store(0, std::memory_order_release);
}

bool MidiMonitorSessions::holds(std::uint64_t sessionId) const noexcept
{
    return sessionId != 0 &&
           slots[midiMonitorSlotOf(sessionId)].id.load(std::memory_order_acquire) == sessionId;
}

bool MidiMonitorSessions::setInputOwner(std::uint64_t sessionId, bool ownsInput) noexcept
{
    if (!holds(sessionId))
        return false;
    // The owner field holds the session's own id rather than a flag, so an owner mark from an
    // earlier session of the same slot never matches.
    slots[midiMonitorSlotOf(sessionId)].inputOwner.store(ownsInput ? sessionId : 0,
                                                         std::memory_order_release);
    return true;
}

std::uint64_t MidiMonitorSessions::idAt(std::size_t slot) const noexcept
{
    return slots[slot].id.load(std::memory_order_acquire);
}

std::int32_t MidiMonitorSessions::trackIndexAt(std::size_t slot) const noexcept
{
    return slots[slot].trackIndex.load(std::memory_order_relaxed);
}

std::int32_t MidiMonitorSessions::fixedNoteAt(std::size_t slot) const noexcept
{
    return slots[slot].fixedNote.load(std::memory_order_relaxed);
}

bool MidiMonitorSessions::ownsInputAt(std::size_t slot, std::uint64_t sessionId) const noexcept
{
    return sessionId != 0 && slots[slot].inputOwner.load(std::memory_order_acquire) == sessionId;
}

bool isValidLiveMidiEvent(const LiveMidiEvent& event) noexcept
{
    const auto kind = static_cast<std::int32_t>(event.kind);
    // sourceChannel may be 0, while channel must be 1 to 16.
    if (kind < 0 || kind > 6 || event.sourceChannel < 0 || event.sourceChannel > 16 || event.channel < 1 ||
        event.channel > 16 || event.number < 0 || event.number > 127)
        return false;
    // Pitch bend carries 14 bits, 0 to 16383.
    const std::int32_t maxValue = event.kind == LiveMidiEventKind::pitchBend ? 16383 : 127;
    if (event.value < 0 || event.value > maxValue)
        return false;
    if (event.kind == LiveMidiEventKind::channelPressure && event.number != 0)
        return false;
    if (event.kind == LiveMidiEventKind::programChange && event.value != 0)
        return false;
    return std::isfinite(event.time) && event.time >= 0.0;
}

bool isDueWithinReach(double time, const MidiDueClock& clock) noexcept
{
    if (time == 0.0)
        return true;
    // Without a stream only the lead is limited; a time in the past passes.
    if (!clock.streaming)
        return time - clock.highResolutionNow <= midiMonitorMaxLeadSeconds;
    // With a snapshot more than 2 s old, both directions count: now 100, time 97.5 gives 2.5 > 2,
    // so the event is refused.
    if (clock.followsHighResolutionClock && clock.snapshotAgeSeconds > midiMonitorMaxLeadSeconds)
        return std::abs(time - clock.highResolutionNow) <= midiMonitorMaxLeadSeconds;
    return time - clock.snapshotDeviceTime <= midiMonitorMaxLeadSeconds;
}

} // namespace quillvane
