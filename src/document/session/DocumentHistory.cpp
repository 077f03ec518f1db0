/*
 * Implements the undo and redo history as a value and estimates how much memory it holds. The four
 * columns are parallel: push, dropOldest, takeNewest and clear change all of them together, so one
 * index names one step. fromColumns copies the session's fields into a DocumentHistory, and
 * storeInto swaps the result back. historyFootprint runs a single HistoryWalk over both
 * directions, so an object shared by several steps, or by both directions, is counted once.
 * enforceMemoryBudget recomputes that total after every removal, and snapshots from
 * makeSongSnapshot keep their measured footprint in their deleter so the walk can reuse it.
 */
#include "document/session/DocumentHistory.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingStateFootprint.h"
#include "document/session/SongFootprint.h"

#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace quillvane
{
namespace
{

// The deleter of every song snapshot the session makes: disposing simply deletes the song; the
// footprint rides along so the history can read it instead of walking the song again.
struct SnapshotDisposal
{
    // Measured once when makeSongSnapshot built the snapshot; HistoryWalk::addSong reads it back
    // through std::get_deleter.
    SongFootprintParts footprint;

    // Only deletes the song; the stored footprint is destroyed along with the deleter.
    void operator()(const Song* song) const noexcept { delete song; }
};

// Counts the allocated slots (capacity, not size) of a pointer column; the objects they point to
// are counted separately and deduplicated. A capacity of 8 adds 8 × sizeof(shared_ptr).
template <typename Value>
void addPointerColumn(FootprintAccumulator& accumulator,
                      const std::vector<std::shared_ptr<const Value>>& column)
{
    accumulator.addProduct(column.capacity(), sizeof(std::shared_ptr<const Value>));
}

// Walks both directions once, counting each shared object at its first sight.
class HistoryWalk
{
public:
    // The services are held by reference, so the walk must not outlive them.
    explicit HistoryWalk(const DocumentSessionServices& sessionServices)
        : services(sessionServices)
    {
    }

    // Counts this direction's column buffers and label strings, then the objects behind each
    // column. Calling it for both directions on one walk shares the seen-sets, so a snapshot
    // present in both is counted once.
    void addDirection(const DocumentHistory& history)
    {
        addPointerColumn(total, history.songs);
        addPointerColumn(total, history.recordings);
        addPointerColumn(total, history.folders);
        total.addProduct(history.labels.capacity(), sizeof(std::string));
        for (const auto& label : history.labels)
            total.addString(label);
        for (const auto& song : history.songs)
            addSong(song);
        for (const auto& recording : history.recordings)
            addRecordings(recording);
        for (const auto& folder : history.folders)
            addFolders(folder);
    }

    [[nodiscard]] std::uint64_t bytes() const noexcept { return total.total(); }

private:
    // A null pointer is skipped, and a song already seen at this address adds nothing. A song made
    // by makeSongSnapshot uses its stored footprint; any other deleter makes get_deleter return
    // null, and the song is measured afresh.
    void addSong(const std::shared_ptr<const Song>& song)
    {
        if (song == nullptr || !songs.insert(song.get()).second)
            return;
        if (const auto* disposal = std::get_deleter<SnapshotDisposal>(song))
            addParts(disposal->footprint);
        else
            addParts(songFootprintParts(*song));
    }

    // Steps of a history of small edits share most list buffers: each counts at its first sight.
    void addParts(const SongFootprintParts& parts)
    {
        // A song's own bytes are added once per distinct song, but a shared buffer only at its
        // first identity across all songs. Two snapshots sharing a 1 MiB list buffer add that 1
        // MiB once.
        total.add(parts.own);
        for (const auto& buffer : parts.sharedBuffers)
            if (sharedBuffers.insert(buffer.identity).second)
                total.add(buffer.bytes);
    }

    // Captured songs and resources of detached entries go through addSong and addResources, so
    // they are deduplicated together with the history's own snapshots and resources.
    void addRecordings(const std::shared_ptr<const RecordingSessionState>& state)
    {
        if (state == nullptr || !recordingStates.insert(state.get()).second)
            return;
        total.add(sizeof(RecordingSessionState));
        if (state->state.has_value())
            addRecordingStateExtras(total, *state->state);
        addResources(state->resources);
        total.addProduct(state->detached.capacity(), sizeof(RetainedRecording));
        for (const auto& entry : state->detached)
        {
            addRecordingStateExtras(total, entry.state);
            total.addString(entry.explanation);
            addSong(entry.capturedSong);
            addResources(entry.resources);
        }
    }

    // Adds each node's overhead, its entry and its key string; what the values point to is counted
    // by the caller.
    template <typename Value>
    void addMapNodes(const std::map<std::string, Value>& map)
    {
        for (const auto& entry : map)
        {
            total.add(FootprintAccumulator::mapNodeOverhead + sizeof(entry));
            total.addString(entry.first);
        }
    }

    // Capsule owners are deduplicated by address on their own. Each owner adds its footprint from
    // the services plus its song, which joins the shared song set.
    void addResources(const std::shared_ptr<const RecordingSessionResources>& resources)
    {
        if (resources == nullptr || !resourceSets.insert(resources.get()).second)
            return;
        total.add(sizeof(RecordingSessionResources));
        addMapNodes(resources->audioOriginals);
        addMapNodes(resources->midiCapsuleSongs);
        addMapNodes(resources->midiCapsuleOwners);
        for (const auto& entry : resources->midiCapsuleSongs)
            addSong(entry.second);
        for (const auto& entry : resources->midiCapsuleOwners)
        {
            const auto& owner = entry.second;
            if (owner == nullptr || !capsuleOwners.insert(owner.get()).second)
                continue;
            total.add(services.midiCapsuleFootprint(*owner));
            addSong(services.midiCapsuleSong(*owner));
        }
    }

    // Counts the roots, every folder with its children's ids, and each collapsed id as a container
    // node plus a string.
    void addFolders(const std::shared_ptr<const TrackFolderState>& state)
    {
        if (state == nullptr || !folderStates.insert(state.get()).second)
            return;
        total.add(sizeof(TrackFolderState));
        const auto addItems = [&](const std::vector<TrackFolderChild>& items)
        {
            total.addProduct(items.capacity(), sizeof(TrackFolderChild));
            for (const auto& item : items)
                total.addString(item.id);
        };
        addItems(state->roots);
        total.addProduct(state->folders.capacity(), sizeof(TrackFolder));
        for (const auto& folder : state->folders)
        {
            total.addString(folder.id);
            total.addString(folder.name);
            addItems(folder.children);
        }
        for (const auto& id : state->collapsed)
        {
            total.add(FootprintAccumulator::mapNodeOverhead + sizeof(std::string));
            total.addString(id);
        }
    }

    const DocumentSessionServices& services;
    FootprintAccumulator total;
    // Addresses already counted, one set per kind of object; sharedBuffers is keyed by buffer
    // identity instead.
    std::set<const void*> songs;
    std::set<const void*> recordingStates;
    std::set<const void*> resourceSets;
    std::set<const void*> capsuleOwners;
    std::set<const void*> folderStates;
    std::unordered_set<const void*> sharedBuffers;
};

} // namespace

// Copies the shared pointers, not the objects, so the session's own fields stay as they were if
// later work on this copy throws.
DocumentHistory
DocumentHistory::fromColumns(const std::vector<std::shared_ptr<const Song>>& songColumn,
                             const std::vector<std::string>& labelColumn,
                             const std::vector<std::shared_ptr<const RecordingSessionState>>& recordingColumn,
                             const std::vector<std::shared_ptr<const TrackFolderState>>& folderColumn)
{
    if (labelColumn.size() != songColumn.size() || recordingColumn.size() != songColumn.size() ||
        folderColumn.size() != songColumn.size())
        throw std::logic_error("Document history snapshots are inconsistent.");
    return DocumentHistory { songColumn, labelColumn, recordingColumn, folderColumn };
}

// Because the oldest step is dropped first, a direction filled only by push never exceeds
// maxSteps.
void DocumentHistory::push(std::shared_ptr<const Song> song,
                           std::shared_ptr<const RecordingSessionState> recording,
                           std::shared_ptr<const TrackFolderState> folder, std::string label)
{
    if (size() >= maxSteps)
        dropOldest();
    songs.push_back(std::move(song));
    labels.push_back(std::move(label));
    recordings.push_back(std::move(recording));
    folders.push_back(std::move(folder));
}

// Does nothing when empty. Each erase from the front shifts the remaining steps, of which there
// are at most maxSteps.
void DocumentHistory::dropOldest()
{
    if (empty())
        return;
    songs.erase(songs.begin());
    labels.erase(labels.begin());
    recordings.erase(recordings.begin());
    folders.erase(folders.begin());
}

// Moves the newest entries out before popping them, so the step takes over the pointers without
// copying them.
DocumentHistory::Step DocumentHistory::takeNewest()
{
    if (empty())
        throw std::logic_error("Document history snapshots are inconsistent.");
    Step step { std::move(songs.back()), std::move(recordings.back()), std::move(folders.back()),
                std::move(labels.back()) };
    songs.pop_back();
    recordings.pop_back();
    folders.pop_back();
    labels.pop_back();
    return step;
}

void DocumentHistory::clear() noexcept
{
    songs.clear();
    labels.clear();
    recordings.clear();
    folders.clear();
}

// The caller's fields receive the working columns, and this value receives the old ones. Being
// noexcept, the swap-back cannot stop partway.
void DocumentHistory::storeInto(std::vector<std::shared_ptr<const Song>>& songColumn,
                                std::vector<std::string>& labelColumn,
                                std::vector<std::shared_ptr<const RecordingSessionState>>& recordingColumn,
                                std::vector<std::shared_ptr<const TrackFolderState>>& folderColumn) noexcept
{
    songs.swap(songColumn);
    labels.swap(labelColumn);
    recordings.swap(recordingColumn);
    folders.swap(folderColumn);
}

// Each pass recomputes the full footprint. With this direction at 3 steps and other at 2, the
// passes drop other's oldest (other 1), then this direction's two oldest (this 1), then clear
// other, then break while still over budget. That makes 4 removals, and clear counts as one.
std::uint64_t DocumentHistory::enforceMemoryBudget(DocumentHistory& other,
                                                   const DocumentSessionServices& services)
{
    std::uint64_t removals = 0;
    while (historyFootprint(*this, other, services) > memoryBudget)
    {
        if (other.size() >= 2)
            other.dropOldest();
        else if (size() >= 2)
            dropOldest();
        else if (other.empty())
            break;
        else
            other.clear();
        ++removals;
    }
    return removals;
}

// Both directions share one walk so that objects common to them are counted once.
std::uint64_t historyFootprint(const DocumentHistory& a, const DocumentHistory& b,
                               const DocumentSessionServices& services)
{
    HistoryWalk walk(services);
    walk.addDirection(a);
    walk.addDirection(b);
    return walk.bytes();
}

// The song is measured before it is moved onto the heap, so the footprint describes the sealed
// song. An `earlier` snapshot not made here has no SnapshotDisposal and lends no measures.
std::shared_ptr<const Song> makeSongSnapshot(Song song, const std::shared_ptr<const Song>& earlier)
{
    // Nobody can reach the snapshot's lists mutably any more: copies of it share them.
    sealSharedLists(song);
    const auto* earlierDisposal = earlier != nullptr ? std::get_deleter<SnapshotDisposal>(earlier) : nullptr;
    auto footprint =
        songFootprintParts(song, earlierDisposal != nullptr ? &earlierDisposal->footprint : nullptr);
    return std::shared_ptr<const Song>(new Song(std::move(song)), SnapshotDisposal { std::move(footprint) });
}

} // namespace quillvane
