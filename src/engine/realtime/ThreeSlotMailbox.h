#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quillvane
{

// Hands values from one writer (the message thread) to one reader (the audio thread) without
// locks: three slots, each with a state and a sequence number. The writer claims the first slot
// that is free or published (a published slot the reader has not taken is superseded by the
// newer value), fills it and publishes it with a release store. The reader takes the published
// slot with the greatest sequence, only when that sequence is newer than the last it applied,
// so it never goes back. Neither side allocates, locks or waits; the payload lives in the slot.
//
// Audio thread side (takeNewest, release): no locks, no allocation, no I/O.
template <typename Payload>
class ThreeSlotMailbox
{
public:
    static constexpr int slotCount = 3;

    enum SlotState : std::uint32_t
    {
        freeSlot = 0,
        beingWritten = 1,
        published = 2,
        taken = 3,
    };

    // Writer: claims a slot to fill; -1 when all three are being written or taken (busy).
    [[nodiscard]] int claim() noexcept
    {
        for (int index = 0; index < slotCount; ++index)
        {
            auto& slot = slots[static_cast<std::size_t>(index)];
            std::uint32_t seen = slot.state.load(std::memory_order_acquire);
            if (seen == beingWritten || seen == taken)
                continue;
            if (slot.state.compare_exchange_strong(seen, beingWritten, std::memory_order_acq_rel))
                return index;
        }
        return -1;
    }

    // Writer: like claim, but every free slot is tried before a published one is superseded.
    [[nodiscard]] int claimPreferringFree() noexcept
    {
        for (const std::uint32_t from :
             { static_cast<std::uint32_t>(freeSlot), static_cast<std::uint32_t>(published) })
            for (int index = 0; index < slotCount; ++index)
            {
                std::uint32_t expected = from;
                if (slots[static_cast<std::size_t>(index)].state.compare_exchange_strong(
                        expected, beingWritten, std::memory_order_acq_rel))
                    return index;
            }
        return -1;
    }

    // Writer: publishes a claimed slot under the given sequence (which must grow with every post).
    void publish(int index, std::uint64_t sequence) noexcept
    {
        auto& slot = slots[static_cast<std::size_t>(index)];
        slot.sequence.store(sequence, std::memory_order_relaxed);
        slot.state.store(published, std::memory_order_release);
    }

    // Reader: takes the newest published slot whose sequence is above lastApplied; -1 when there
    // is none or the writer reclaimed it just now (then nothing is applied this time).
    [[nodiscard]] int takeNewest(std::uint64_t lastApplied) noexcept
    {
        int newest = -1;
        std::uint64_t newestSequence = lastApplied;
        for (int index = 0; index < slotCount; ++index)
        {
            auto& slot = slots[static_cast<std::size_t>(index)];
            if (slot.state.load(std::memory_order_acquire) != published)
                continue;
            const std::uint64_t sequence = slot.sequence.load(std::memory_order_relaxed);
            if (sequence > newestSequence)
            {
                newest = index;
                newestSequence = sequence;
            }
        }
        if (newest < 0)
            return -1;
        auto& slot = slots[static_cast<std::size_t>(newest)];
        std::uint32_t expected = published;
        if (!slot.state.compare_exchange_strong(expected, taken, std::memory_order_acq_rel))
            return -1;
        // The writer may have reclaimed and republished the slot between the scan and the take;
        // the sequence read now belongs to the payload that was taken, and only ever grows.
        return newest;
    }

    // Reader: gives a taken slot back to the writer.
    void release(int index) noexcept
    {
        slots[static_cast<std::size_t>(index)].state.store(freeSlot, std::memory_order_release);
    }

    // Writer, while the reader stays out: hands a filled slot straight to the reader as the one
    // it holds, without a post.
    void markTaken(int index, std::uint64_t sequence) noexcept
    {
        auto& slot = slots[static_cast<std::size_t>(index)];
        slot.sequence.store(sequence, std::memory_order_relaxed);
        slot.state.store(taken, std::memory_order_release);
    }

    // Writer, while the reader stays out: empties every slot.
    void reset() noexcept
    {
        for (auto& slot : slots)
        {
            slot.payload = Payload {};
            slot.sequence.store(0, std::memory_order_relaxed);
            slot.state.store(freeSlot, std::memory_order_release);
        }
    }

    [[nodiscard]] Payload& payload(int index) noexcept
    {
        return slots[static_cast<std::size_t>(index)].payload;
    }
    [[nodiscard]] const Payload& payload(int index) const noexcept
    {
        return slots[static_cast<std::size_t>(index)].payload;
    }
    // Valid to the reader after a successful take, and to the writer for its own slots.
    [[nodiscard]] std::uint64_t sequence(int index) const noexcept
    {
        return slots[static_cast<std::size_t>(index)].sequence.load(std::memory_order_relaxed);
    }
    [[nodiscard]] std::uint32_t state(int index) const noexcept
    {
        return slots[static_cast<std::size_t>(index)].state.load(std::memory_order_acquire);
    }

private:
    struct Slot
    {
        std::atomic<std::uint32_t> state { freeSlot };
        std::atomic<std::uint64_t> sequence { 0 };
        Payload payload {};
    };

    std::array<Slot, slotCount> slots;
};

} // namespace quillvane
