#pragma once

#include "recording/RecordingProjectSave.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillvane
{

struct RecordingSessionState;
struct Song;

// Recording work that changes the music or absorbs retained takes is first saved as a complete
// recording project into the project history, a new package that nothing else ever writes; only
// a confirmed save lets the edit go on. These two pieces are the request and that check.

// The save of `song` with `session` as a new package label + " " + a fresh UUID +
// "-project.plvp" in recordingRoot/"Project History", with one archive in "Unplaced Takes" for
// every detached retained recording of the session. Creates the folders it names (see
// makeRecoveryArchiveTarget) and throws its refusals.
[[nodiscard]] RecordingSavePlan
makeRetainedRecordingSaveRequest(const Song& song, std::shared_ptr<const RecordingSessionState> session,
                                 const std::filesystem::path& recordingRoot, const std::string& label);

// saveRecordingProject reports instead of throwing; this turns its report back into the flow of
// the job. Returns only for a save that ended with status 0 and a confirmed main destination.
// Status 1 is RecordingStorageCancelled; anything else is RecordingStateError with the save's
// message (or "The complete recording project was not confirmed saved."), followed by " Some
// data was published. Keep the current project open and inspect the saved copy before retrying;
// rollback has not been assumed." when the main destination or an archive published anything.
void requireConfirmed(const RecordingSaveResult& result);

} // namespace quillvane
