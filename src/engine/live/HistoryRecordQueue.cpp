/*
 * Implements pooled record blocks and a block-chained FIFO over them. HistoryRecordBlocks hands
 * out 64-record blocks from its free list first, then from the reservation in order, then from the
 * heap, and takes them back onto the free list. It never returns memory to the heap before its own
 * destruction. Each HistoryRecordQueue keeps a vector of block pointers plus a head offset and
 * count, acquiring a block when the last one fills and releasing blocks as reading passes them or
 * the queue empties. Queues sharing one HistoryRecordBlocks recycle each other's blocks.
 */
#include "engine/live/HistoryRecordQueue.h"

#include <cstring>
#include <utility>

namespace quillvane
{

// The reservation is sized in records: 3 reserved blocks give 192 records.
HistoryRecordBlocks::HistoryRecordBlocks(std::size_t reservedBlocks)
    : reservation(reservedBlocks * recordsPerBlock)
    , reserved(reservedBlocks)
{
}

HistoryRecordBlocks::~HistoryRecordBlocks() = default;

void HistoryRecordBlocks::makeResident() noexcept
{
    if (resident)
        return;
    resident = true;
    // The `resident` flag is set first, so later calls return at once even if called again.
    reservation.makeWritable(reservation.size());
    // Under some virtual machines a process still faults on its first write to each page after
    // the kernel populated it; one write per page here keeps those faults off the drain as well.
    auto* const bytes = reinterpret_cast<volatile unsigned char*>(reservation.data());
    const std::size_t total = reservation.size() * sizeof(MidiHistoryRecord);
    // Touches one byte every 4096 bytes across the reservation; the volatile access keeps the
    // read-and-write from being removed.
    for (std::size_t offset = 0; offset < total; offset += 4096)
        bytes[offset] = bytes[offset];
}

MidiHistoryRecord* HistoryRecordBlocks::acquire()
{
    if (freeList != nullptr)
    {
        // A free block keeps the next free block's address in its first bytes.
        MidiHistoryRecord* const block = freeList;
        // Pops the free list, which is last-in first-out. The stored pointer is read with memcpy
        // from the block's raw bytes.
        std::memcpy(static_cast<void*>(&freeList), static_cast<const void*>(block), sizeof freeList);
        return block;
    }
    if (handedOut < reserved)
        return reservation.data() + recordsPerBlock * handedOut++;
    // Heap blocks stay owned by fromHeap until this object dies; released ones only join the free
    // list.
    auto block = std::make_unique_for_overwrite<MidiHistoryRecord[]>(recordsPerBlock);
    fromHeap.push_back(std::move(block));
    return fromHeap.back().get();
}

void HistoryRecordBlocks::release(MidiHistoryRecord* block) noexcept
{
    // Releasing null is a no-op.
    if (block == nullptr)
        return;
    // Pushes the block by overwriting its first bytes with the current head, so the block's record
    // contents are no longer meaningful.
    std::memcpy(static_cast<void*>(block), static_cast<const void*>(&freeList), sizeof freeList);
    freeList = block;
}

HistoryRecordQueue::HistoryRecordQueue(std::shared_ptr<HistoryRecordBlocks> shared) noexcept
    : blocks(std::move(shared))
{
}

HistoryRecordQueue::~HistoryRecordQueue()
{
    releaseAll();
}

// A copy shares the source's blocks and re-pushes each record, so it gets fresh blocks from the
// same pool.
HistoryRecordQueue::HistoryRecordQueue(const HistoryRecordQueue& other)
    : blocks(other.blocks)
{
    for (const MidiHistoryRecord& record : other)
        push_back(record);
}

HistoryRecordQueue& HistoryRecordQueue::operator=(const HistoryRecordQueue& other)
{
    if (this != &other)
    {
        // Building the copy before moving it in leaves *this unchanged if copying throws.
        HistoryRecordQueue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

HistoryRecordQueue::HistoryRecordQueue(HistoryRecordQueue&& other) noexcept
    : blocks(std::move(other.blocks))
    , chunks(std::move(other.chunks))
    , head(std::exchange(other.head, 0))
    , count(std::exchange(other.count, 0))
{
    // Empties the moved-from vector explicitly, so the other queue's destructor releases nothing;
    // its blocks pointer is already null.
    other.chunks.clear();
}

HistoryRecordQueue& HistoryRecordQueue::operator=(HistoryRecordQueue&& other) noexcept
{
    if (this != &other)
    {
        // Own blocks go back to the current pool before the pool pointer is replaced.
        releaseAll();
        blocks = std::move(other.blocks);
        chunks = std::move(other.chunks);
        other.chunks.clear();
        head = std::exchange(other.head, 0);
        count = std::exchange(other.count, 0);
    }
    return *this;
}

void HistoryRecordQueue::push_back(const MidiHistoryRecord& record)
{
    // Example: head 10 and count 54 give position 64. With one chunk (capacity 64), a block is
    // added and the record lands in chunks[1][0].
    const std::size_t position = head + count;
    if (position == chunks.size() * HistoryRecordBlocks::recordsPerBlock)
    {
        // Only a default-constructed queue gets here. Its private pool has no reservation, so all
        // its blocks come from the heap.
        if (blocks == nullptr)
            blocks = std::make_shared<HistoryRecordBlocks>(0);
        // The vector slot is made before acquiring, so a throwing vector growth loses no block. If
        // acquire throws, pop_back restores the previous chunks.
        chunks.push_back(nullptr);
        try
        {
            chunks.back() = blocks->acquire();
        }
        catch (...)
        {
            chunks.pop_back();
            throw;
        }
    }
    chunks[position / HistoryRecordBlocks::recordsPerBlock][position % HistoryRecordBlocks::recordsPerBlock] =
        record;
    ++count;
}

void HistoryRecordQueue::pop_front() noexcept
{
    if (count == 0)
        return;
    --count;
    // An emptied queue releases every block and resets head, so it holds no memory.
    if (count == 0)
    {
        clear();
        return;
    }
    // Once head passes the last record of the front block, that block is released. For example,
    // head 63 becomes 64, so the block is released and head returns to 0.
    if (++head == HistoryRecordBlocks::recordsPerBlock)
    {
        blocks->release(chunks.front());
        chunks.erase(chunks.begin());
        head = 0;
    }
}

void HistoryRecordQueue::clear() noexcept
{
    releaseAll();
    head = 0;
    count = 0;
}

void HistoryRecordQueue::releaseAll() noexcept
{
    // blocks is non-null whenever chunks is non-empty, because push_back sets it before adding a
    // chunk.
    for (MidiHistoryRecord* chunk : chunks)
        blocks->release(chunk);
    chunks.clear();
}

} // namespace quillvane
