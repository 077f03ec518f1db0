/*
 * Creates and owns the private staging directory of a Recording State publication, pairing its
 * path with the exclusive lock file that marks it live. createRecordingStaging sweeps abandoned
 * private folders, makes a unique directory, locks it, and hands both to a RecordingStaging. That
 * object's destructor and move assignment remove the tree before they release the lock.
 */
#include "recording/RecordingStaging.h"

#include "document/recordings/RecordingFileDigest.h"
#include "platform/RemoveTree.h"
#include "platform/UniqueNames.h"
#include "recording/PrivateRecordingFolders.h"
#include "recording/RecordingStorePaths.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace quillvane
{

void removeRecordingStaging(const std::filesystem::path& staging) noexcept
{
    // An empty path belongs to a default or moved-from object, so there is nothing to remove.
    if (!staging.empty())
        (void)platform::removeDirectoryTree(staging);
}

RecordingStaging::RecordingStaging(std::filesystem::path stagingFolder,
                                   platform::ExclusiveLockFile heldLock) noexcept
    : folder(std::move(stagingFolder))
    , lock(std::move(heldLock))
{
}

// The source's folder is left empty, so its destructor removes nothing.
RecordingStaging::RecordingStaging(RecordingStaging&& other) noexcept
    : folder(std::exchange(other.folder, {}))
    , lock(std::move(other.lock))
{
}

RecordingStaging& RecordingStaging::operator=(RecordingStaging&& other) noexcept
{
    if (this != &other)
    {
        // Removes the tree this object already owned before taking over the other one.
        remove();
        folder = std::exchange(other.folder, {});
        lock = std::move(other.lock);
    }
    return *this;
}

RecordingStaging::~RecordingStaging()
{
    remove();
}

void RecordingStaging::remove() noexcept
{
    // The tree goes while its lock is still held, so no sweeper takes it half-removed.
    removeRecordingStaging(std::exchange(folder, {}));
    lock.release();
}

RecordingStaging createRecordingStaging(const std::filesystem::path& parent)
{
    requireRecordingDirectory(parent);
    const std::filesystem::path resolved = resolveRecordingDataPath(parent);
    // Sweeps leftovers from earlier publications before adding a new private folder beside them.
    removeAbandonedRecordingFolders(resolved);

    std::string name = (resolved / ".quillvane-recording-XXXXXX").string();
    // The template is filled in place inside name's buffer, so name holds the real directory path
    // afterwards. Null signals failure, with errno set.
    if (platform::makeUniqueDirectory(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "Create private Recording State staging");
    platform::ExclusiveLockFile lock = lockPrivateRecordingFolder(name);
    if (!lock.isHeld())
    {
        // errno is saved before the cleanup below, which could overwrite it.
        const int error = errno;
        removeRecordingStaging(name);
        throw std::system_error(error, std::generic_category(), "Create private Recording State staging");
    }
    return RecordingStaging(name, std::move(lock));
}

} // namespace quillvane
