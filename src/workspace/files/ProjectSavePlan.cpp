/*
 * Builds the plan a recording-aware project writer follows for one save, and checks afterwards
 * whether the disk matches what that writer published. planProjectSave fills the plan from the
 * captured edit context and resolves the destination to a canonical path. It stamps the current
 * disk digests as the expected prior state and adds one fresh archive target per detached take
 * group. diskShowsPublication compares a later disk fingerprint with a publication's digests.
 */
#include "workspace/files/ProjectSavePlan.h"

#include "document/folders/TrackFolderState.h"
#include "document/model/Song.h"
#include "document/session/EditContext.h"
#include "platform/FilePaths.h"
#include "platform/RandomUuid.h"
#include "recording/RecordingWorkspace.h"

#include <cstdint>
#include <system_error>
#include <utility>

namespace quillvane::desktop
{
namespace fs = std::filesystem;

namespace
{

RecordingProjectTarget freshTarget(fs::path path)
{
    RecordingProjectTarget target;
    target.path = std::move(path);
    // Both ids are newly generated random UUID text, so a target never carries ids from the
    // captured context.
    target.generationId = platform::randomUuidText();
    target.previousGenerationId = platform::randomUuidText();
    return target;
}

} // namespace

RecordingSavePlan planProjectSave(std::shared_ptr<const Song> song, const EditContext& captured,
                                  const fs::path& destination, const PersistenceService::FileVersion& current,
                                  bool forSelfChecks)
{
    RecordingSavePlan plan;
    plan.session = captured.recordings;
    // Folder state is reconciled against the song being saved rather than taken as captured.
    plan.folders = reconcileTrackFolders(captured.folders, *song);
    plan.song = std::move(song);

    std::error_code error;
    const fs::path plain = platform::resolvePlainWindowsPath(destination);
    // weakly_canonical accepts a destination that does not exist yet. Any error it reports is
    // rethrown as filesystem_error, so the save stops before a plan is returned.
    fs::path canonical = fs::weakly_canonical(plain, error);
    if (error)
        throw fs::filesystem_error("weakly_canonical", plain, error);
    plan.main = freshTarget(std::move(canonical));
    // These are the digests of the destination as it is now, which the writer compares against
    // before replacing anything.
    plan.main.projectSha256 = current.projectSha256;
    plan.main.indexSha256 = current.indexSha256;
    plan.main.windowsStateSha256 = current.windowsStateSha256;
    plan.main.foldersSha256 = current.foldersSha256;

    if (plan.session != nullptr && !plan.session->detached.empty())
    {
        const fs::path workspace = ensureRecordingWorkspace(forSelfChecks);
        // Index i ties each archive to the detached entry at the same position, and each package
        // gets its own UUID in its name.
        for (std::uint64_t i = 0; i < plan.session->detached.size(); ++i)
            plan.archives.push_back(DetachedArchiveTarget {
                i, freshTarget(workspace / ("Retained takes " + platform::randomUuidText() + ".plvp")) });
    }
    return plan;
}

bool diskShowsPublication(const PersistenceService::FileVersion& onDisk,
                          const RecordingProjectPublication& published)
{
    // The disk's projectSha256 must be present, while the other three digests compare as
    // optionals, so absent matches only absent.
    return published.confirmed && onDisk.exists && onDisk.projectSha256.has_value() &&
           *onDisk.projectSha256 == published.projectSha256 && onDisk.indexSha256 == published.indexSha256 &&
           onDisk.windowsStateSha256 == published.windowsStateSha256 &&
           onDisk.foldersSha256 == published.foldersSha256;
}

} // namespace quillvane::desktop
