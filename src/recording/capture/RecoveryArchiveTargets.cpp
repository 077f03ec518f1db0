/*
 * Creates unique recovery-archive destinations inside recording storage folders, creating the
 * folder first when it is missing. addDetachedArchiveTargets calls makeRecoveryArchiveTarget once
 * per detached retained recording, so each recording gets its own package path and generation.
 */
#include "recording/capture/RecoveryArchiveTargets.h"

#include "document/recordings/RecordingSessionState.h"
#include "platform/RandomUuid.h"
#include "recording/RecordingProjectPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace quillvane
{

RecordingProjectTarget makeRecoveryArchiveTarget(const std::filesystem::path& folder,
                                                 const std::string& label)
{
    // The resolved path is used for the creation and for both directory checks, so all of them
    // look at the same place.
    const std::filesystem::path resolved = resolveRecordingProjectPath(folder);
    // Made private in one step, never through a link: an existing link is left alone and then
    // refused by the directory check below.
    if (::mkdir(resolved.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::filesystem::filesystem_error("create_directories", resolved,
                                                std::error_code(errno, std::generic_category()));
    // An EEXIST result lets anything already at the path through the mkdir step, so this check is
    // what refuses a file or link there.
    requireRecordingStorageDirectory(resolved);
    requireProjectPublicationDirectory(resolved.parent_path());

    RecordingProjectTarget target;
    // The file name and the generation use two separate UUID draws.
    target.path = resolved / (label + " " + platform::randomUuidText() + "-project.plvp");
    target.generationId = platform::randomUuidText();
    return target;
}

void addDetachedArchiveTargets(RecordingSavePlan& plan, const std::filesystem::path& recordingRoot)
{
    if (plan.session == nullptr)
        return;
    // The pushed index is the recording's position in `detached`, which is how an archive target
    // stays paired with its recording.
    for (std::size_t index = 0; index < plan.session->detached.size(); ++index)
        plan.archives.push_back({ index, makeRecoveryArchiveTarget(recordingRoot / unplacedTakesFolderName,
                                                                   retainedRecordingLabel) });
}

} // namespace quillvane
