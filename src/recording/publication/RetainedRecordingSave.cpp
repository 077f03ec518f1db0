/*
 * Builds the save plan that writes a song and its recording session as a new project-history
 * package, plus an archive for each detached recording. It then turns the save's report into
 * either a return or an exception, so the job continues only after a confirmed save.
 */
#include "recording/publication/RetainedRecordingSave.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStorageOptions.h"
#include "recording/RecordingStateError.h"
#include "recording/capture/RecoveryArchiveTargets.h"

#include <algorithm>
#include <utility>

namespace quillvane
{
namespace
{

// Either kind of publication, recording or project, counts as published data.
bool publishedAnything(const RecordingProjectPublication& publication)
{
    return publication.recordingPublished || publication.projectPublished;
}

} // namespace

RecordingSavePlan makeRetainedRecordingSaveRequest(const Song& song,
                                                   std::shared_ptr<const RecordingSessionState> session,
                                                   const std::filesystem::path& recordingRoot,
                                                   const std::string& label)
{
    RecordingSavePlan plan;
    // The plan holds its own copy of the song, so later edits to the caller's song do not change
    // what is saved.
    plan.song = std::make_shared<const Song>(song);
    plan.session = std::move(session);
    plan.main = makeRecoveryArchiveTarget(recordingRoot / projectHistoryFolderName, label);
    addDetachedArchiveTargets(plan, recordingRoot);
    return plan;
}

void requireConfirmed(const RecordingSaveResult& result)
{
    // Cancellation is checked first, so a cancelled save never gets the message or the
    // published-data warning.
    if (result.status == 1)
        throw RecordingStorageCancelled();
    if (result.status == 0 && result.main.confirmed)
        return;
    std::string text =
        result.message.empty() ? "The complete recording project was not confirmed saved." : result.message;
    // Checks the main destination and every archive; one publication anywhere adds the warning.
    const bool published =
        publishedAnything(result.main) || std::any_of(result.archives.begin(), result.archives.end(),
                                                      [](const DetachedArchivePublication& archive)
                                                      { return publishedAnything(archive.publication); });
    if (published)
        text += " Some data was published. Keep the current project open and inspect the saved copy before "
                "retrying; rollback has not been assumed.";
    throw RecordingStateError(text);
}

} // namespace quillvane
