/*
 * Packs an audition into one 64-bit word and keeps up to 128 of them in atomic slots; whole words
 * are stored with release and read with acquire through wordAt, so a reader sees node, pitch,
 * velocity and session together. Session ids start at 1 and stay below 2^44, so every packed word
 * has a nonzero session field and cannot be mistaken for a free slot.
 */
#include "engine/monitor/NoteAuditionSlots.h"

#include <stdexcept>

namespace quillvane
{

NoteAudition NoteAudition::unpack(std::uint64_t word) noexcept
{
    // Node takes 6 bits, pitch and velocity 7 each, the session the remaining 44. Example: node 2,
    // pitch 60, velocity 100, session 1 packs to 2 + 3840 + 819200 + 1048576 = 1871618.
    return { static_cast<std::int32_t>(word & 0x3FU), static_cast<std::int32_t>((word >> 6) & 0x7FU),
             static_cast<std::int32_t>((word >> 13) & 0x7FU), word >> 20 };
}

std::uint64_t NoteAudition::pack() const noexcept
{
    return (static_cast<std::uint64_t>(node) & 0x3FU) | ((static_cast<std::uint64_t>(pitch) & 0x7FU) << 6) |
           ((static_cast<std::uint64_t>(velocity) & 0x7FU) << 13) | (sessionId << 20);
}

void NoteAuditionSlots::checkNote(std::int32_t pitch, std::int32_t velocity)
{
    if (pitch < 0 || pitch > 127 || velocity < 1 || velocity > 127)
        throw std::invalid_argument("Audition pitch and velocity must be valid MIDI values.");
}

std::uint64_t NoteAuditionSlots::start(std::int32_t node, std::int32_t pitch, std::int32_t velocity)
{
    checkNote(pitch, velocity);
    // slotCount serves as the mark for "no free slot found".
    std::size_t free = slotCount;
    for (std::size_t slot = 0; slot < slotCount; ++slot)
        if (slots[slot].load(std::memory_order_relaxed) == 0)
        {
            free = slot;
            break;
        }
    if (free == slotCount)
        throw std::runtime_error("Release some audition notes before playing more than 128 voices.");
    // The counter advances before the check, so once it reaches 2^44 every later start throws and
    // no id wider than the 44-bit field is packed.
    const std::uint64_t id = nextSession++;
    if (id >= sessionLimit)
        throw std::runtime_error("The audition session identity limit was reached.");
    slots[free].store(NoteAudition { node, pitch, velocity, id }.pack(), std::memory_order_release);
    return id;
}

void NoteAuditionSlots::stop(std::uint64_t sessionId) noexcept
{
    if (sessionId == 0)
        return;
    for (auto& slot : slots)
    {
        const std::uint64_t word = slot.load(std::memory_order_relaxed);
        // Shifting off the low 20 bits compares the session alone, whatever note the slot plays.
        if (word != 0 && (word >> 20) == sessionId)
        {
            slot.store(0, std::memory_order_release);
            return;
        }
    }
}

void NoteAuditionSlots::stopAll() noexcept
{
    for (auto& slot : slots)
        slot.store(0, std::memory_order_release);
}

std::uint64_t NoteAuditionSlots::wordAt(std::size_t slot) const noexcept
{
    return slots[slot].load(std::memory_order_acquire);
}

} // namespace quillvane
