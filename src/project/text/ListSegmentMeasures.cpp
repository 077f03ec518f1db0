/*
 * Backs writeListSegment with one MeasureTable per item type, reached through tableOf. Each table
 * maps a buffer identity plus segment to a byte count and a last-use stamp from a per-table clock.
 * A hit in find refreshes the stamp. remember first drops entries whose list only the table still
 * holds, then evicts the oldest stamp when the table is full. A stream is flagged as measuring
 * through one iword slot.
 */
#include "project/text/ListSegmentMeasures.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quillvane
{
namespace
{

// Allocated once per process. iword of any stream starts at 0, so a stream that
// markMeasuringStream never touched reads as not measuring.
const int measuringSlot = std::ios_base::xalloc();

template <typename Item>
class MeasureTable
{
public:
    std::int64_t find(ListSegment segment, const SharedVector<Item>& list)
    {
        const std::lock_guard lock(mutex);
        const auto found = entries.find(Key { list.bufferIdentity(), segment });
        if (found == entries.end())
            return -1;
        // Refreshing the stamp on every hit keeps lists that are measured often away from
        // eviction.
        found->second.lastUse = ++clock;
        return found->second.bytes;
    }

    void remember(ListSegment segment, const SharedVector<Item>& list, std::int64_t bytes)
    {
        // The copy is made before locking; if it does not share the caller's buffer, its identity
        // would not match later lookups.
        Entry entry { list, bytes, 0 };
        // An open handle was copied, not shared: its measure could never be found again.
        if (!entry.list.sharesBufferWith(list) || list.bufferIdentity() == nullptr)
            return;
        const Key key { list.bufferIdentity(), segment };
        const std::lock_guard lock(mutex);
        // Lists only this table still holds can never be asked about again.
        std::erase_if(entries, [](const auto& item) { return item.second.list.soleHolder(); });
        // Evicts only when the table is full and the key is new; replacing an existing key never
        // evicts. The oldest entry is found by a linear scan of at most 512 entries.
        if (entries.size() >= capacity && !entries.contains(key))
            entries.erase(std::min_element(entries.begin(), entries.end(),
                                           [](const auto& a, const auto& b)
                                           { return a.second.lastUse < b.second.lastUse; }));
        entry.lastUse = ++clock;
        entries.insert_or_assign(key, std::move(entry));
    }

private:
    static constexpr std::size_t capacity = 512;

    struct Key
    {
        const void* identity = nullptr;
        ListSegment segment = ListSegment::recordNotes;

        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const noexcept
        {
            // Combines the pointer hash with the segment number by XOR, so one buffer spreads over
            // up to six nearby hashes.
            return std::hash<const void*>()(key.identity) ^ static_cast<std::size_t>(key.segment);
        }
    };
    struct Entry
    {
        SharedVector<Item> list; // keeps the buffer, and so its identity, alive
        std::int64_t bytes = 0;
        std::uint64_t lastUse = 0;
    };

    std::mutex mutex;
    std::unordered_map<Key, Entry, KeyHash> entries;
    std::uint64_t clock = 0;
};

template <typename Item>
MeasureTable<Item>& tableOf()
{
    // A function-local static, built once on first use even when several threads call at the same
    // time.
    static MeasureTable<Item> table;
    return table;
}

} // namespace

void markMeasuringStream(std::ostream& out)
{
    out.iword(measuringSlot) = 1;
}

namespace list_segments
{

bool measuring(std::ostream& out)
{
    return out.iword(measuringSlot) != 0;
}

std::int64_t find(ListSegment segment, const SharedVector<Note>& list)
{
    return tableOf<Note>().find(segment, list);
}

std::int64_t find(ListSegment segment, const SharedVector<ControllerEvent>& list)
{
    return tableOf<ControllerEvent>().find(segment, list);
}

std::int64_t find(ListSegment segment, const SharedVector<Phrase>& list)
{
    return tableOf<Phrase>().find(segment, list);
}

void remember(ListSegment segment, const SharedVector<Note>& list, std::int64_t bytes)
{
    tableOf<Note>().remember(segment, list, bytes);
}

void remember(ListSegment segment, const SharedVector<ControllerEvent>& list, std::int64_t bytes)
{
    tableOf<ControllerEvent>().remember(segment, list, bytes);
}

void remember(ListSegment segment, const SharedVector<Phrase>& list, std::int64_t bytes)
{
    tableOf<Phrase>().remember(segment, list, bytes);
}

} // namespace list_segments
} // namespace quillvane
