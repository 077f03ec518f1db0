#pragma once

#include "document/folders/TrackFolderState.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

// Saving a project that carries takes. The musical document and its Recording State form a pair
// that no reader may see half-written, so the pair is published in one window: everything is
// serialised and staged privately first, the project writer publishes the musical document, and
// from inside the writer's completion callback, before the document moves into place, the new
// Recording Index is renamed in. That index still lists the generation of the document on disk,
// so after a failure or crash at any instant the destination holds either its previous pair or
// this save's pair, and the publication's flags say which. Every read-back afterwards proves
// what a later open will find.

// One destination with the digests its caller last saw there.
struct RecordingProjectTarget
{
    std::filesystem::path path;                      // a ".plvp" package or a ".plv" file
    std::optional<std::string> projectSha256;        // none: a new destination that must not exist
    std::optional<std::string> indexSha256;          // none: the destination has no Recording State
    std::string generationId;                        // the generation this save creates
    std::optional<std::string> previousGenerationId; // the empty previous one at first adoption
    std::vector<std::string> pinnedGenerationIds;    // old generations the index must keep
    std::optional<std::string> windowsStateSha256;
    std::optional<std::string> foldersSha256;

    // The destination must still hold exactly what these fields describe: "The saved musical
    // document changed. Reload or choose a new destination.", "The saved take state changed.
    // Reload or choose a new destination.", "The saved track folders changed. Reload or choose a
    // new destination.", "The saved Windows row controls changed. Reload or choose a new
    // destination.", and for a new destination "The new project destination already exists.".
    void checkDestinationUnchanged(const RecordingStorageOptions& options) const;
};

// What one destination's save reached on disk; filled along the save, valid after a failure too.
struct RecordingProjectPublication
{
    std::filesystem::path path; // as the caller gave it
    std::string projectSha256;  // of the prepared musical document
    std::optional<std::string> indexSha256;
    std::optional<std::string> windowsStateSha256;
    std::optional<RecordingState> state; // the generation written, as read back from its text
    bool recordingPublished = false;     // this save's Recording Index is in place
    bool projectPublished = false;       // this save's musical document and Windows state are
    bool confirmed = false;              // everything was read back and matched
    std::optional<std::string> foldersSha256;
    bool foldersPublished = false; // the folder companion is this save's, or still the one last seen
};

struct DetachedArchiveTarget
{
    std::uint64_t groupIndex = 0; // into the session's detached take groups
    RecordingProjectTarget target;
};

struct RecordingSavePlan
{
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState> session; // may be empty
    RecordingProjectTarget main;
    std::vector<DetachedArchiveTarget> archives;     // one complete ".plvp" per detached group
    std::shared_ptr<const TrackFolderState> folders; // may be empty
};

struct DetachedArchivePublication
{
    std::uint64_t groupIndex = 0;
    RetainedRecording recording;
    RecordingProjectPublication publication;
};

struct RecordingSaveResult
{
    std::int32_t status = 2; // 0 saved, 1 cancelled, 2 failed
    std::string message;     // the exception text for 1 and 2
    RecordingProjectPublication main;
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState> session;
    std::shared_ptr<const TrackFolderState> folders;
    std::vector<DetachedArchivePublication> archives; // one entry per archive begun
};

// Saves every detached take group into its own archive, then the main destination. Never
// throws: RecordingStorageCancelled gives status 1, any other std::exception status 2. Named
// steps "before-detached-archive" and "after-detached-archive" around each archive.
[[nodiscard]] RecordingSaveResult saveRecordingProject(const RecordingSavePlan& plan,
                                                       const RecordingStorageOptions& options);

// Saves one destination. `publication` holds the outcome whether or not this throws.
void saveOne(const Song& song, const std::optional<RecordingState>& state,
             const std::shared_ptr<const RecordingSessionResources>& resources, RecordingProjectTarget target,
             RecordingProjectPublication& publication, const RecordingStorageOptions& options,
             std::shared_ptr<const TrackFolderState> folders);

} // namespace quillvane
