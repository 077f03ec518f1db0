// Save acceptance: a save runs in the background while the user keeps working, so when it
// finishes the session decides whether what was written may still be recorded as the
// document's saved state. A save of another document, of a location that changed meanwhile or
// of content other than what was captured is refused with StaleEdit: the file on disk stays
// written, but the session does not pretend that the open document is saved.

#include "document/session/DocumentSession.h"

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/recordings/RetainedRecordings.h"
#include "document/session/DocumentHistory.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{

void DocumentSession::checkSavedSnapshot(const Song& saved, const EditContext& context,
                                         const std::filesystem::path& destination) const
{
    requireDocument();
    if (!isValidDestination(destination))
        throw std::invalid_argument("A saved project requires a valid destination path.");
    if (context.identity != sessionIdentity || context.revision == 0 || context.revision > revisionCounter)
        throw StaleEdit("The saved snapshot belongs to a different document session.");

    // Paths compare element by element, not as text.
    const bool sameLocation =
        (!context.projectPath.has_value() && !path.has_value()) ||
        (context.projectPath.has_value() && path.has_value() && *context.projectPath == *path) ||
        (path.has_value() && *path == destination);
    if (!sameLocation)
        throw StaleEdit("The project's location changed while this save was finishing. Its current location "
                        "was preserved.");

    if (context.snapshot != nullptr && !(context.snapshot.get() == &saved || *context.snapshot == saved))
        throw StaleEdit("The saved snapshot does not match its captured document state.");
    if (context.revision == revisionCounter && !(current.get() == &saved || *current == saved))
        throw StaleEdit("The saved snapshot does not match its captured document state.");
    songRules()->validateProjectSerialization(saved);
}

void DocumentSession::markSaved(Song saved, const EditContext& context, std::filesystem::path destination)
{
    checkSavedSnapshot(saved, context, destination);
    auto snapshot = makeSongSnapshot(std::move(saved), current);
    // The song alone was written: recordings and folders that exist stay unsaved.
    foldersUnsaved =
        foldersUnsaved || context.folders != nullptr || folders != nullptr || savedFolders != nullptr;
    recordingsUnsaved = recordingsUnsaved || context.recordings != nullptr || recordings != nullptr ||
                        savedRecordings != nullptr;
    savedSong = std::move(snapshot);
    path = std::move(destination);
}

void DocumentSession::markPairedSaved(Song saved,
                                      std::shared_ptr<const RecordingSessionState> savedRecordingState,
                                      const EditContext& context, std::filesystem::path destination,
                                      bool detachedArchived)
{
    checkSavedSnapshot(saved, context, destination);
    if (context.snapshot == nullptr ||
        !equalRecordingSessionStates(savedRecordingState, context.recordings) ||
        (context.revision == revisionCounter &&
         !equalRecordingSessionStates(savedRecordingState, recordings)))
        throw StaleEdit("The saved recording state does not match its captured Song and companion.");
    auto normalized = normalizeRecordingSessionState(savedRecordingState, saved, *services);
    if (normalized != nullptr && !normalized->detached.empty() && !detachedArchived)
        throw std::logic_error("Archive every detached recording before marking this paired save complete.");
    auto snapshot = makeSongSnapshot(std::move(saved), current);

    savedSong = std::move(snapshot);
    savedRecordings = std::move(normalized);
    path = std::move(destination);
    recordingsUnsaved = false;
    savedFolders = context.folders;
    foldersUnsaved = false;
}

} // namespace quillvane
