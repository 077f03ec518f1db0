/*
 * Builds the take choices by merging the document session's retained recording resources with its
 * current song.
 */
#include "workspace/core/Workspace.h"

#include "recording/choices/TakeChoices.h"

namespace quillvane::desktop
{

std::shared_ptr<const RecordingSessionState> Workspace::collectTakeChoices() const
{
    const Song& song = documentSession.song();
    return mergeRetainedRecordings(documentSession.recordingResources(), song);
}

} // namespace quillvane::desktop
