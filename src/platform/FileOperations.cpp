/*
 * Renames, links, removals and directory flushes on resolved paths, errno-style. Each public call
 * first resolves its paths with toExtendedLengthPath (empty means errno is already set). The two
 * renames consult the rename fault hook and flushDirectory the directory-flush hook before
 * touching the disk. After a rename or link succeeds, syncEntryDirectories fsyncs the directories
 * whose entries changed, so success means the change is durable.
 */
#include "platform/FileOperations.h"

#include "platform/FileFaults.h"
#include "platform/FilePaths.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace quillvane::platform
{
namespace
{

// Opens the directory only to fsync it; `extraFlags` lets flushDirectory add O_NOFOLLOW.
int syncDirectory(const std::filesystem::path& directory, int extraFlags = 0) noexcept
{
    int descriptor = -1;
    do
        descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return -1;
    int result = ::fsync(descriptor);
    // A file system that cannot flush a directory (EINVAL) keeps its entries as durable as it
    // can; that is not a failure of the rename.
    if (result != 0 && errno == EINVAL)
        result = 0;
    // close can overwrite errno, so the fsync error is kept across it.
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
    return result;
}

// Example: "/a/b" and "/a/b/" both give "/a".
std::filesystem::path containingDirectory(const std::filesystem::path& path)
{
    // A resolved path may end in a separator ("/a/b/"); its entry still lives in "/a".
    return path.has_filename() ? path.parent_path() : path.parent_path().parent_path();
}

// Flushes the directory that received the new entry and, when it differs, the one that lost
// the old entry.
int syncEntryDirectories(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::filesystem::path target = containingDirectory(to);
    if (syncDirectory(target) != 0)
        return -1;
    // An empty `from` (a hard link) removed no entry, so only the receiving directory is flushed.
    if (!from.empty() && containingDirectory(from) != target)
        return syncDirectory(containingDirectory(from));
    return 0;
}

} // namespace

int renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::filesystem::path source = toExtendedLengthPath(from);
    if (source.empty())
        return -1;
    const std::filesystem::path target = toExtendedLengthPath(to);
    if (target.empty())
        return -1;
    // The fault is taken after resolution but before the rename, so an armed failure leaves both
    // names untouched.
    if (const int fault = detail::takeFileFault(FileFault::rename); fault != 0)
    {
        errno = fault;
        return -1;
    }
    if (::rename(source.c_str(), target.c_str()) != 0)
        return -1;
    // A -1 here comes after the rename already took place; only its durability failed.
    return syncEntryDirectories(source, target);
}

int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::filesystem::path source = toExtendedLengthPath(from);
    if (source.empty())
        return -1;
    const std::filesystem::path target = toExtendedLengthPath(to);
    if (target.empty())
        return -1;
    if (const int fault = detail::takeFileFault(FileFault::rename); fault != 0)
    {
        errno = fault;
        return -1;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    {
        // ENOSYS means the kernel lacks renameat2; it is reported as EINVAL and nothing is
        // renamed.
        if (errno == ENOSYS)
            errno = EINVAL;
        return -1;
    }
    return syncEntryDirectories(source, target);
}

int createHardLink(const std::filesystem::path& existing, const std::filesystem::path& newName)
{
    const std::filesystem::path source = toExtendedLengthPath(existing);
    if (source.empty())
        return -1;
    const std::filesystem::path target = toExtendedLengthPath(newName);
    if (target.empty())
        return -1;
    // Flags 0: a symbolic link named by `existing` gets the new name itself, not its target.
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), 0) != 0)
        return -1;
    return syncEntryDirectories({}, target);
}

int removeDirectory(const std::filesystem::path& path)
{
    const std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        return -1;
    return ::rmdir(resolved.c_str());
}

int deleteFile(const std::filesystem::path& path)
{
    const std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        return -1;
    return ::unlink(resolved.c_str());
}

int flushDirectory(const std::filesystem::path& path) noexcept
{
    // The fault is checked before the empty-path test, so an armed fault wins even for an empty
    // path.
    if (const int fault = detail::takeFileFault(FileFault::directoryFlush); fault != 0)
    {
        errno = fault;
        return -1;
    }
    if (path.empty())
    {
        errno = EINVAL;
        return -1;
    }
    return syncDirectory(path, O_NOFOLLOW);
}

} // namespace quillvane::platform
