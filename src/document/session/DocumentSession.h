#pragma once

#include "document/folders/TrackFolderState.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/session/DocumentSessionServices.h"
#include "document/session/EditContext.h"
#include "document/session/StaleEdit.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// The single owner of the open musical document: the current Song as an immutable snapshot,
// the recordings retained beside it, the track-folder organisation, what was last saved and
// where, a session identity, a revision counter and the undo/redo history.
//
// Nobody edits the current song in place. An editor copies song(), captures an EditContext,
// edits the copy and hands it back through commitEdit; the session refuses it with StaleEdit
// when the document moved on meanwhile, validates it, does nothing when nothing changed, and
// otherwise records one labelled undo step and advances the revision. Drafts, background jobs
// and the recording workflow ask isCurrent to learn, without throwing, whether their context
// still matches.
//
// Every shared object is immutable once the session holds it, and an unchanged part keeps its
// pointer through a change, so pointer identity is the fast path of every equality test.
// Every check of an operation runs before its first field changes: a refused operation leaves
// the session exactly as it was, histories included.
//
// Message thread only; not thread-safe. The only shared state is the process-wide identity
// counter (atomic). Snapshots may be read from any thread through pointers callers copied.
class DocumentSession
{
public:
    // Opens the first document (see open); a refusal leaves no session. The services are
    // required: they are the project and Recording State checks the session applies.
    DocumentSession(std::shared_ptr<const DocumentSessionServices> services, Song song,
                    std::optional<std::filesystem::path> path, bool saved,
                    std::shared_ptr<const RecordingSessionState> recordings = nullptr,
                    std::shared_ptr<const TrackFolderState> folders = nullptr);

    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    // Replaces the whole document: new identity, empty histories. The revision keeps counting,
    // so no context of the previous document can match again. Without `saved` the path is
    // dropped (the document has no location).
    void open(Song song, std::optional<std::filesystem::path> path, bool saved,
              std::shared_ptr<const RecordingSessionState> recordings,
              std::shared_ptr<const TrackFolderState> folders);

    [[nodiscard]] const Song& song() const;

    [[nodiscard]] EditContext captureEditContext(std::vector<std::string> targetIds, bool withSnapshot) const;
    [[nodiscard]] bool isCurrent(const EditContext& context) const;
    void requireCurrent(const EditContext& context) const;

    // Commits an edited copy of the song; true when the document changed. An empty label asks
    // the session to name the change.
    bool commitEdit(Song edited, const EditContext& context, std::string label);
    // As commitEdit, with recording data the caller prepared itself.
    bool commitReconcilingFolders(Song edited, std::shared_ptr<const RecordingSessionState> recordings,
                                  const EditContext& context, std::string label);
    // A folder-only change as an undo step; folder commands pass their own label.
    bool commitFolderEdit(TrackFolderState folders, const EditContext& context, std::string label);

    bool undo();
    bool redo();

    // Gives the open document a new identity and forgets where and what was saved: restored
    // unsaved work counts as unsaved and has no location.
    void renewIdentity(const EditContext& context);

    [[nodiscard]] bool hasUnsavedChanges() const;
    [[nodiscard]] std::shared_ptr<const RecordingSessionState> recordingResources() const
    {
        return recordings;
    }
    [[nodiscard]] bool hasDetachedRecordings() const noexcept
    {
        return recordings != nullptr && !recordings->detached.empty();
    }

    [[nodiscard]] const std::string& undoLabel() const noexcept;
    [[nodiscard]] const std::string& redoLabel() const noexcept;
    // Newest first.
    [[nodiscard]] std::vector<std::string> undoStepLabels() const;
    [[nodiscard]] std::vector<std::string> redoStepLabels() const;

    [[nodiscard]] std::uint64_t identity() const noexcept { return sessionIdentity; }
    [[nodiscard]] std::uint64_t revision() const noexcept { return revisionCounter; }
    [[nodiscard]] std::size_t undoStepCount() const noexcept { return undoSongs.size(); }
    [[nodiscard]] std::size_t redoStepCount() const noexcept { return redoSongs.size(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& projectPath() const noexcept { return path; }
    [[nodiscard]] std::uint64_t droppedSteps() const noexcept { return droppedStepCount; }

    // Save acceptance: whether a background save that has finished may be recorded as the
    // document's saved state, and recording it. Neither changes the revision, the identity or
    // the histories.
    void checkSavedSnapshot(const Song& saved, const EditContext& context,
                            const std::filesystem::path& destination) const;
    // A save that wrote the song only; recordings and folders stay unsaved if there are any.
    void markSaved(Song saved, const EditContext& context, std::filesystem::path destination);
    // A save that also wrote the recordings and the folders beside the song.
    void markPairedSaved(Song saved, std::shared_ptr<const RecordingSessionState> savedRecordingState,
                         const EditContext& context, std::filesystem::path destination,
                         bool detachedArchived);

private:
    // `expendable`, when given, is `edited` itself and may be moved into the new snapshot;
    // `checked` tells that the context and the song were checked by the caller just before.
    bool commit(const Song& edited, Song* expendable,
                std::shared_ptr<const RecordingSessionState> recordingState,
                std::shared_ptr<const TrackFolderState> folderState, const EditContext& context,
                std::string label, bool checked);
    // Not empty and without NUL characters.
    [[nodiscard]] static bool isValidDestination(const std::filesystem::path& destination);
    void requireDocument() const;
    // Undo (backwards) or redo: the newest step of that direction becomes the document, and the
    // document as it was becomes the newest step of the other direction.
    bool stepHistory(bool backwards);
    [[nodiscard]] std::uint64_t nextRevision() const;

    std::shared_ptr<const DocumentSessionServices> services;

    std::shared_ptr<const Song> current;
    std::shared_ptr<const Song> savedSong;
    std::shared_ptr<const RecordingSessionState> recordings;
    std::shared_ptr<const RecordingSessionState> savedRecordings;
    std::shared_ptr<const TrackFolderState> folders;
    std::shared_ptr<const TrackFolderState> savedFolders;
    std::vector<std::shared_ptr<const Song>> undoSongs;
    std::vector<std::shared_ptr<const Song>> redoSongs;
    std::vector<std::shared_ptr<const RecordingSessionState>> undoRecordings;
    std::vector<std::shared_ptr<const RecordingSessionState>> redoRecordings;
    std::vector<std::shared_ptr<const TrackFolderState>> undoFolders;
    std::vector<std::shared_ptr<const TrackFolderState>> redoFolders;
    std::vector<std::string> undoLabels;
    std::vector<std::string> redoLabels;
    std::optional<std::filesystem::path> path;
    std::uint64_t sessionIdentity = 0;
    std::uint64_t revisionCounter = 0;
    std::uint64_t droppedStepCount = 0;
    bool recordingsUnsaved = false;
    bool foldersUnsaved = false;
};

} // namespace quillvane
