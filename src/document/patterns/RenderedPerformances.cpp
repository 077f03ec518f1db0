/*
 * Caches each track's rendered performance by the identity of its clip list's shared buffer, in
 * one process-wide table guarded by a single mutex. rememberRenderedPerformance seals the rendered
 * lists and records the clip list plus a snapshot of every pattern the clips place: id, name,
 * length, notes and controllers. findRenderedPerformance looks the track up by its clip buffer. It
 * returns the stored result only while each snapshotted pattern still resolves to the same
 * buffers, length and name. Each store first drops entries whose clip list only the table still
 * holds, then evicts the least recently used entry once 256 are kept.
 */
#include "document/patterns/RenderedPerformances.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// Once this many entries are held, storing under a new key evicts one first, so the table never
// holds more than 256.
constexpr std::size_t capacity = 256;

// Holding these SharedVectors keeps the pattern's buffers alive, so their identities cannot be
// reused by another list while the entry exists.
struct PlacedPattern
{
    std::string id;
    std::string name;
    std::int64_t length = 0;
    SharedVector<Note> notes;
    SharedVector<ControllerEvent> controllers;
};

struct Entry
{
    SharedVector<MidiClip> clips;
    std::vector<PlacedPattern> patterns; // each placed id once; a missing one is never stored
    RenderedPerformance rendered;
    // The table's clock value at the last store or hit; the smallest value is evicted first.
    std::uint64_t lastUse = 0;
};

// Buffers are compared by identity, not content. A pattern copied into a new buffer with equal
// notes counts as changed, which only costs a fresh render.
bool samePattern(const Song& song, const PlacedPattern& placed)
{
    const auto* pattern = song.findPattern(placed.id);
    return pattern != nullptr && pattern->length == placed.length && pattern->name == placed.name &&
           pattern->notes.sharesBufferWith(placed.notes) &&
           pattern->controllers.sharesBufferWith(placed.controllers);
}

class Table
{
public:
    std::optional<RenderedPerformance> find(const Song& song, const Track& track)
    {
        const std::lock_guard lock(mutex);
        const auto found = entries.find(track.midiClips.bufferIdentity());
        if (found == entries.end())
            return std::nullopt;
        auto& entry = found->second;
        // A stale entry is not erased here; the next remember under the same clip key replaces it
        // through insert_or_assign.
        if (!std::all_of(entry.patterns.begin(), entry.patterns.end(),
                         [&](const PlacedPattern& placed) { return samePattern(song, placed); }))
            return std::nullopt;
        // A hit refreshes the entry so eviction passes it over.
        entry.lastUse = ++clock;
        return entry.rendered;
    }

    void remember(Entry entry)
    {
        const std::lock_guard lock(mutex);
        // A clip list only this table still holds can never be asked for again.
        std::erase_if(entries, [](const auto& item) { return item.second.clips.soleHolder(); });
        // Replacing an existing key does not grow the map, so eviction is skipped then. With 256
        // entries and a new key, one goes and the map stays at 256. The search for the oldest is a
        // linear scan.
        if (entries.size() >= capacity && !entries.contains(entry.clips.bufferIdentity()))
        {
            const auto oldest = std::min_element(entries.begin(), entries.end(),
                                                 [](const auto& a, const auto& b)
                                                 { return a.second.lastUse < b.second.lastUse; });
            entries.erase(oldest);
        }
        entry.lastUse = ++clock;
        const auto* key = entry.clips.bufferIdentity();
        entries.insert_or_assign(key, std::move(entry));
    }

private:
    std::mutex mutex;
    std::unordered_map<const void*, Entry> entries; // by the identity of the clip list
    // Only ever incremented under the lock, so every stamp is distinct.
    std::uint64_t clock = 0;
};

Table& table()
{
    // A function-local static is initialised once, even when first reached from several threads.
    static Table instance;
    return instance;
}

} // namespace

std::optional<RenderedPerformance> findRenderedPerformance(const Song& song, const Track& track)
{
    // A track without clips is neither stored nor looked up.
    if (track.midiClips.empty())
        return std::nullopt;
    return table().find(song, track);
}

void rememberRenderedPerformance(const Song& song, const Track& track, RenderedPerformance& rendered)
{
    if (track.midiClips.empty())
        return;
    // The remembered result shares these buffers, so they are sealed before the copy is taken.
    rendered.notes.seal();
    rendered.controllers.seal();
    rendered.phrases.seal();

    Entry entry;
    entry.clips = track.midiClips;
    // A clip list whose handle is open was copied, not shared: it can never be found again.
    if (!entry.clips.sharesBufferWith(track.midiClips))
        return;
    for (const auto& clip : track.midiClips)
    {
        // Each placed pattern id is snapshotted once, however often it is placed.
        if (std::any_of(entry.patterns.begin(), entry.patterns.end(),
                        [&](const PlacedPattern& placed) { return placed.id == clip.patternId; }))
            continue;
        const auto* pattern = song.findPattern(clip.patternId);
        // One unresolved pattern id means the rendering is not remembered at all.
        if (pattern == nullptr)
            return;
        entry.patterns.push_back(
            { pattern->id, pattern->name, pattern->length, pattern->notes, pattern->controllers });
    }
    entry.rendered = rendered;
    table().remember(std::move(entry));
}

} // namespace quillvane
