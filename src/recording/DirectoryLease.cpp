#include "recording/DirectoryLease.h"

#include "platform/BackgroundReaper.h"
#include "platform/RemoveTree.h"
#include "platform/UniqueNames.h"
#include "recording/PrivateRecordingFolders.h"
#include "recording/RecordingProjectPaths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace quillvane
{
namespace
{

constexpr int removalAttempts = 10;

using LeaseReaper = platform::BackgroundReaper<DirectoryLease>;

void removeAndFree(DirectoryLease* lease) noexcept
{
    if (!lease->path.empty())
    {
        for (int attempt = 0; attempt < removalAttempts; ++attempt)
        {
            if (platform::removeDirectoryTree(lease->path) == 0)
                break;
            // Another program may still be using or filling the folder; anything else is final.
            if (errno != ENOTEMPTY && errno != EEXIST && errno != EACCES && errno != EPERM && errno != EBUSY)
                break;
        }
    }
    delete lease; // releases the lock after the folder is gone
}

std::atomic<LeaseReaper*> existingReaper { nullptr };

LeaseReaper& reaper()
{
    // A failed start throws out of the initialisation, which the next call attempts again.
    static LeaseReaper* const instance = []
    {
        auto* made = new LeaseReaper(&removeAndFree);
        existingReaper.store(made, std::memory_order_release);
        std::atexit(&drainDirectoryLeases);
        return made;
    }();
    return *instance;
}

void releaseLease(DirectoryLease* lease) noexcept
{
    existingReaper.load(std::memory_order_acquire)->release(lease);
}

} // namespace

std::shared_ptr<DirectoryLease> privateDirectory(const std::filesystem::path& parent)
{
    requireRecordingStorageDirectory(parent);
    const std::filesystem::path resolved = resolveRecordingProjectPath(parent);
    (void)reaper();
    removeAbandonedRecordingFolders(resolved);

    std::shared_ptr<DirectoryLease> lease(new DirectoryLease, &releaseLease);
    std::string name = (resolved / ".quillvane-recording-owned-XXXXXX").string();
    if (platform::makeUniqueDirectory(name.data()) == nullptr)
        systemErrorFromErrno("Create private recording storage");
    lease->path = name; // from here on the reaper removes the folder, whatever happens next
    platform::ExclusiveLockFile lock = lockPrivateRecordingFolder(lease->path);
    if (!lock.isHeld())
        systemErrorFromErrno("Create private recording storage");
    lease->lock = std::move(lock);
    return lease;
}

void drainDirectoryLeases() noexcept
{
    LeaseReaper* const queue = existingReaper.load(std::memory_order_acquire);
    if (queue != nullptr)
        queue->drain();
}

} // namespace quillvane
