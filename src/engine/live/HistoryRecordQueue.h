#pragma once

#include "engine/realtime/MidiHistoryRecord.h"
#include "platform/ZeroedArray.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace quillvane
{

// Fixed blocks of history records that the queues of one history share. Freed blocks are kept
// for the next queue that grows, so the memory stays at the history's high-water mark, which
// its budgets bound. A reservation made up front can be made resident once (makeResident):
// after that, a history that fills at once lands in memory that is already mapped, instead of
// taking a page fault for every few records. Past the reservation, blocks come from the heap.
// Message thread only.
class HistoryRecordBlocks
{
public:
    static constexpr std::size_t recordsPerBlock = 64;

    explicit HistoryRecordBlocks(std::size_t reservedBlocks);
    ~HistoryRecordBlocks();
    HistoryRecordBlocks(const HistoryRecordBlocks&) = delete;
    HistoryRecordBlocks& operator=(const HistoryRecordBlocks&) = delete;

    // Maps the whole reservation now; later calls do nothing.
    void makeResident() noexcept;
    // Throws std::bad_alloc when the reservation is used up and the heap refuses.
    [[nodiscard]] MidiHistoryRecord* acquire();
    void release(MidiHistoryRecord* block) noexcept;

    [[nodiscard]] std::size_t reservedBlocks() const noexcept { return reserved; }
    [[nodiscard]] std::size_t heapBlocks() const noexcept { return fromHeap.size(); }

private:
    platform::ZeroedArray<MidiHistoryRecord> reservation;
    std::size_t reserved = 0;
    std::size_t handedOut = 0; // reservation blocks ever handed out, in order
    bool resident = false;
    MidiHistoryRecord* freeList = nullptr;
    std::vector<std::unique_ptr<MidiHistoryRecord[]>> fromHeap;
};

// A first-in first-out list of history records in blocks of a shared HistoryRecordBlocks: what
// a history section keeps of its events. Without blocks of its own (default constructed) it
// makes a private set on its first record.
class HistoryRecordQueue
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MidiHistoryRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const MidiHistoryRecord*;
        using reference = const MidiHistoryRecord&;

        const_iterator() noexcept = default;
        reference operator*() const noexcept { return queue->at(index); }
        pointer operator->() const noexcept { return &queue->at(index); }
        const_iterator& operator++() noexcept
        {
            ++index;
            return *this;
        }
        const_iterator operator++(int) noexcept
        {
            const_iterator before = *this;
            ++index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept
        {
            return a.index == b.index;
        }

    private:
        friend class HistoryRecordQueue;
        const_iterator(const HistoryRecordQueue* owner, std::size_t at) noexcept
            : queue(owner)
            , index(at)
        {
        }

        const HistoryRecordQueue* queue = nullptr;
        std::size_t index = 0;
    };

    HistoryRecordQueue() noexcept = default;
    explicit HistoryRecordQueue(std::shared_ptr<HistoryRecordBlocks> shared) noexcept;
    ~HistoryRecordQueue();
    HistoryRecordQueue(const HistoryRecordQueue& other);
    HistoryRecordQueue& operator=(const HistoryRecordQueue& other);
    HistoryRecordQueue(HistoryRecordQueue&& other) noexcept;
    HistoryRecordQueue& operator=(HistoryRecordQueue&& other) noexcept;

    void push_back(const MidiHistoryRecord& record);
    void pop_front() noexcept;
    void clear() noexcept;

    [[nodiscard]] std::size_t size() const noexcept { return count; }
    [[nodiscard]] bool empty() const noexcept { return count == 0; }
    [[nodiscard]] const MidiHistoryRecord& front() const noexcept { return at(0); }
    [[nodiscard]] const MidiHistoryRecord& back() const noexcept { return at(count - 1); }
    [[nodiscard]] const MidiHistoryRecord& operator[](std::size_t index) const noexcept { return at(index); }
    [[nodiscard]] const_iterator begin() const noexcept { return { this, 0 }; }
    [[nodiscard]] const_iterator end() const noexcept { return { this, count }; }

private:
    [[nodiscard]] const MidiHistoryRecord& at(std::size_t index) const noexcept
    {
        const std::size_t position = head + index;
        return chunks[position / HistoryRecordBlocks::recordsPerBlock]
                     [position % HistoryRecordBlocks::recordsPerBlock];
    }
    void releaseAll() noexcept;

    std::shared_ptr<HistoryRecordBlocks> blocks;
    std::vector<MidiHistoryRecord*> chunks;
    std::size_t head = 0; // index of the first record in chunks.front()
    std::size_t count = 0;
};

} // namespace quillvane
