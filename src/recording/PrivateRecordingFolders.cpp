/*
 * Recognizes private recording folders by name, locks a freshly made one, and sweeps abandoned
 * ones. The sweep lists the parent first, keeps the entries whose names match, and then checks
 * each one with lstat: it must be a real directory owned by the effective user and contain a
 * regular '.lock' file. For each such folder it takes that lock and removes the tree.
 */
#include "recording/PrivateRecordingFolders.h"

#include "platform/RemoveTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr std::string_view folderPrefix = ".quillvane-recording-";
constexpr std::string_view ownedMarker = "owned-";

bool isAlphanumeric(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Accepts the prefix, then an optional "owned-", then exactly six ASCII letters or digits. A name
// that ends straight after "owned-" has zero characters left and is refused.
bool isPrivateFolderName(std::string_view name) noexcept
{
    if (!name.starts_with(folderPrefix))
        return false;
    name.remove_prefix(folderPrefix.size());
    if (name.starts_with(ownedMarker))
        name.remove_prefix(ownedMarker.size());
    if (name.size() != 6)
        return false;
    for (const char c : name)
    {
        if (!isAlphanumeric(c))
            return false;
    }
    return true;
}

bool isAbandoned(const fs::path& folder) noexcept
{
    struct stat status
    {
    };
    // lstat does not follow links, so a symbolic link with a matching name is not a directory here
    // and is skipped; the uid test leaves other users' folders alone.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    const fs::path lock = folder / ".lock";
    // A folder with no regular '.lock' may still be being set up, because its lock only gets that
    // name once it is held, so the folder is not treated as abandoned.
    return ::lstat(lock.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

platform::ExclusiveLockFile lockPrivateRecordingFolder(const fs::path& folder)
{
    const fs::path pending = folder / ".lock-pending";
    platform::ExclusiveLockFile lock = platform::openExclusiveLockFile(pending);
    if (!lock.isHeld())
        return lock;
    std::error_code error;
    // The rename happens only after the lock is held, so anyone who finds '.lock' finds it locked.
    fs::rename(pending, folder / ".lock", error);
    if (error)
    {
        lock.release();
        std::error_code ignored;
        fs::remove(pending, ignored);
        // The empty result does not say why it failed, so errno carries the rename failure out to
        // the caller.
        errno = error.value();
        return {};
    }
    return lock;
}

void removeAbandonedRecordingFolders(const fs::path& parent) noexcept
{
    try
    {
        std::vector<fs::path> candidates;
        std::error_code error;
        // Paths are collected before anything is removed, so the directory is not changed while it
        // is being listed; a listing error ends the loop, and the candidates found so far are
        // still swept.
        for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error))
        {
            if (isPrivateFolderName(entry->path().filename().string()))
                candidates.push_back(entry->path());
        }
        for (const fs::path& folder : candidates)
        {
            if (!isAbandoned(folder))
                continue;
            // Held while the folder goes, so a second sweeper cannot take it meanwhile.
            const platform::ExclusiveLockFile lock = platform::openExclusiveLockFile(folder / ".lock");
            if (lock.isHeld())
                (void)platform::removeDirectoryTree(folder);
        }
    }
    catch (...)
    {
        // Left-overs are removed when possible; failing to do so never stops new work.
    }
}

} // namespace quillvane
