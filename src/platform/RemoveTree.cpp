/*
 * Removes a directory tree through descriptors: the parent is opened by path, and every level
 * below is handled relative to its open folder with O_NOFOLLOW. A symbolic link met anywhere in
 * the tree is unlinked as a link, never followed. removeEntry keeps going after failures and
 * removeDirectoryTree reports only the first error.
 */
#include "platform/RemoveTree.h"

#include "platform/FilePaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace quillvane::platform
{
namespace
{

// O_NOFOLLOW makes a link put where a folder was expected fail to open instead of being entered.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void keepFirstError(int& firstError, int error) noexcept
{
    // Later errors are dropped so the caller sees the first cause, while removal still continues.
    if (firstError == 0)
        firstError = error;
}

// Removes the entry `name` of the open folder `parent`; a folder is emptied first.
void removeEntry(int parent, const char* name, int& firstError)
{
    // Unlinking first handles files and links in one call; a missing entry already counts as
    // removed.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT)
        return;
    // Linux reports a folder as EISDIR, other systems as EPERM; any other error leaves the entry
    // in place.
    if (errno != EISDIR && errno != EPERM)
    {
        keepFirstError(firstError, errno);
        return;
    }

    int folder = -1;
    do
        folder = ::openat(parent, name, folderFlags);
    while (folder < 0 && errno == EINTR);
    if (folder < 0)
    {
        // Not a folder after all (EPERM on a file we may not unlink), or a link swapped in.
        keepFirstError(firstError, errno == ENOTDIR || errno == ELOOP ? EPERM : errno);
        return;
    }
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr)
    {
        keepFirstError(firstError, errno);
        ::close(folder);
        return;
    }
    // Names first, removals after: a listing need not survive changes to its folder.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0)
        keepFirstError(firstError, errno);
    for (const std::string& child : names)
        removeEntry(::dirfd(listing), child.c_str(), firstError);
    ::closedir(listing);

    // Fails with ENOTEMPTY if a child could not be removed; that is kept only if nothing failed
    // earlier.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        keepFirstError(firstError, errno);
}

} // namespace

int removeDirectoryTree(const std::filesystem::path& path)
{
    const std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        return -1;
    // Refuses the root and a path with a trailing separator, which would have no name to remove
    // inside its parent.
    if (!resolved.has_filename() || resolved == resolved.root_path())
    {
        errno = EINVAL;
        return -1;
    }

    int parent = -1;
    // Links in the parent chain are followed; only the final name and everything below it are
    // handled without following.
    do
        parent = ::open(resolved.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (parent < 0 && errno == EINTR);
    if (parent < 0)
        return errno == ENOENT ? 0 : -1;

    int firstError = 0;
    removeEntry(parent, resolved.filename().c_str(), firstError);
    ::close(parent);
    if (firstError != 0)
    {
        errno = firstError;
        return -1;
    }
    return 0;
}

} // namespace quillvane::platform
