#pragma once

#include "document/folders/TrackFolderState.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/session/DocumentSessionServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// One direction (undo or redo) of the document history as a working value. Each step is a
// complete earlier state of the document (song snapshot, recordings, folders; all shared and
// immutable) with the label that names the change; the oldest step is first. The session keeps
// the four columns in its own fields, copies them into a DocumentHistory, works on the copy and
// swaps it back only when everything succeeded.
//
// The history is bounded twice: 256 steps per direction, and an estimated 256 MiB for both
// directions together. Steps share unchanged objects by pointer and the estimate counts every
// shared object once, so a long history of small edits costs little more than one document.
struct DocumentHistory
{
    static constexpr std::size_t maxSteps = 256;
    static constexpr std::uint64_t memoryBudget = 268'435'456;

    std::vector<std::shared_ptr<const Song>> songs;
    std::vector<std::string> labels;
    std::vector<std::shared_ptr<const RecordingSessionState>> recordings;
    std::vector<std::shared_ptr<const TrackFolderState>> folders;

    // A copy of the session's columns; columns of different lengths are an internal fault
    // (std::logic_error).
    [[nodiscard]] static DocumentHistory
    fromColumns(const std::vector<std::shared_ptr<const Song>>& songColumn,
                const std::vector<std::string>& labelColumn,
                const std::vector<std::shared_ptr<const RecordingSessionState>>& recordingColumn,
                const std::vector<std::shared_ptr<const TrackFolderState>>& folderColumn);

    [[nodiscard]] std::size_t size() const noexcept { return songs.size(); }
    [[nodiscard]] bool empty() const noexcept { return songs.empty(); }

    // Appends a step, dropping the oldest first when the direction is full.
    void push(std::shared_ptr<const Song> song, std::shared_ptr<const RecordingSessionState> recording,
              std::shared_ptr<const TrackFolderState> folder, std::string label);
    void dropOldest();
    void clear() noexcept;

    struct Step
    {
        std::shared_ptr<const Song> song;
        std::shared_ptr<const RecordingSessionState> recording;
        std::shared_ptr<const TrackFolderState> folder;
        std::string label;
    };
    // Removes and returns the newest step; the history must not be empty.
    Step takeNewest();
    void storeInto(std::vector<std::shared_ptr<const Song>>& songColumn,
                   std::vector<std::string>& labelColumn,
                   std::vector<std::shared_ptr<const RecordingSessionState>>& recordingColumn,
                   std::vector<std::shared_ptr<const TrackFolderState>>& folderColumn) noexcept;

    // Called on the direction that just received a step: drops the oldest steps, of the other
    // direction first, until both fit the budget. This direction always keeps its newest step,
    // even when that alone exceeds the budget. Returns the number of removals.
    std::uint64_t enforceMemoryBudget(DocumentHistory& other, const DocumentSessionServices& services);
};

// The estimated bytes of both directions, every shared object counted once.
[[nodiscard]] std::uint64_t historyFootprint(const DocumentHistory& a, const DocumentHistory& b,
                                             const DocumentSessionServices& services);

// A heap copy of the song, owned by a shared pointer whose deleter remembers its estimated
// footprint, so the history never walks a snapshot twice. The song is sealed
// (sealSharedLists): copies of the snapshot share its lists. `earlier`, a snapshot made here
// before, lends the measures of the list buffers both share, so a small edit of a large song is
// measured in proportion to what it changed.
[[nodiscard]] std::shared_ptr<const Song>
makeSongSnapshot(Song song, const std::shared_ptr<const Song>& earlier = nullptr);

} // namespace quillvane
