/*
 * Guards a private recovery directory and its lease file with POSIX calls made on descriptors
 * rather than on names. lockRecoveryLease opens the lease without following a final link and
 * checks that it is an empty regular file. It then takes a non-blocking exclusive flock and
 * returns the descriptor, which is the lock. claimRecoveryDirectoryOwnership opens the directory
 * with O_NOFOLLOW, uses lstat to confirm the name still leads to the same device and inode, and
 * then changes owner and mode through the descriptor so the change lands on the object that was
 * checked. isOwnedRecoveryDirectory repeats the open and compares the result with a stored volume
 * and file index.
 */
#include "persistence/RecoveryDirectoryOwnership.h"

#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/UniqueFileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace quillvane::recovery_storage
{
namespace
{

constexpr mode_t privateDirectoryMode = 0700;

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

// Retries while the call is interrupted by a signal; any other failure returns -1 with errno set
// by open.
int openDirectoryNoFollow(const std::filesystem::path& resolved) noexcept
{
    int descriptor = -1;
    do
        descriptor = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// close may overwrite errno, so the chosen error is stored after it.
void closeWithError(int descriptor, int error) noexcept
{
    ::close(descriptor);
    errno = error;
}

} // namespace

int lockRecoveryLease(const std::filesystem::path& path, bool create)
{
    using platform::OpenFlag;
    const int flags =
        OpenFlag::readWrite | OpenFlag::noFollow | (create ? OpenFlag::create | OpenFlag::exclusive : 0);
    const int lease = platform::openRegularFile(path, flags, 0600);
    if (lease < 0)
        return -1;

    struct stat status
    {
    };
    // A failed fstat is also reported as EINVAL. A file with any data in it is refused, because
    // the lease must stay empty.
    if (::fstat(lease, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != 0)
    {
        closeWithError(lease, EINVAL);
        return -1;
    }
    int locked = -1;
    do
        locked = ::flock(lease, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
    {
        // The ternary reads flock's errno before closeWithError runs close. Contention becomes
        // EAGAIN and every other flock failure becomes EIO.
        closeWithError(lease, errno == EWOULDBLOCK ? EAGAIN : EIO);
        return -1;
    }
    return lease;
}

void claimRecoveryDirectoryOwnership(const std::filesystem::path& path)
{
    const std::filesystem::path resolved = platform::resolveWindowsPath(path);
    const platform::UniqueFileDescriptor directory(openDirectoryNoFollow(resolved));
    if (!directory.isOpen())
    {
        // O_NOFOLLOW and O_DIRECTORY refuse a link or a non-directory outright.
        if (errno == ELOOP || errno == ENOTDIR)
            throw std::runtime_error("The new recovery directory is missing or redirected.");
        throwErrno(errno, "Open new recovery directory");
    }
    struct stat opened
    {
    };
    if (::fstat(directory.get(), &opened) != 0)
        throwErrno(errno, "Inspect new recovery directory");
    if (!S_ISDIR(opened.st_mode))
        throw std::runtime_error("The new recovery directory is missing or redirected.");

    // The name must still lead to the directory that was opened.
    struct stat named
    {
    };
    // lstat does not follow a link, so a name that was replaced by a link after the open fails the
    // S_ISDIR test.
    if (::lstat(resolved.c_str(), &named) != 0 || !S_ISDIR(named.st_mode))
        throw std::runtime_error("The new recovery directory is missing or redirected.");
    // Matching device and inode show that the name and the descriptor are the same directory; a
    // directory swapped in after the open gives this error.
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        throw std::runtime_error("The new recovery directory changed before ownership was assigned.");

    const uid_t user = ::geteuid();
    if (opened.st_uid != user)
    {
        // Only a privileged process can take over a directory that another user made.
        if (user != 0)
            throw std::runtime_error("The new recovery directory owner could not be confirmed.");
        // A group of -1 leaves the group unchanged; only the owner becomes the effective user,
        // which here is root.
        if (::fchown(directory.get(), user, static_cast<gid_t>(-1)) != 0)
            throwErrno(errno, "Assign new recovery directory ownership");
    }
    // Applied through the descriptor in every case, so a directory the user already owns still
    // loses any group or other permissions.
    if (::fchmod(directory.get(), privateDirectoryMode) != 0)
        throwErrno(errno, "Assign new recovery directory ownership");

    struct stat verified
    {
    };
    if (::fstat(directory.get(), &verified) != 0)
        throwErrno(errno, "Verify new recovery directory ownership");
    // The 0777 mask ignores the setuid, setgid and sticky bits, so only the permission bits must
    // equal 0700.
    if (verified.st_uid != user || (verified.st_mode & 0777) != privateDirectoryMode)
        throw std::runtime_error("The new recovery directory owner could not be confirmed.");
}

bool isOwnedRecoveryDirectory(const std::filesystem::path& path,
                              const platform::WindowsFileIdentity& identity) noexcept
{
    try
    {
        const std::filesystem::path resolved = platform::resolveWindowsPath(path);
        const platform::UniqueFileDescriptor directory(openDirectoryNoFollow(resolved));
        if (!directory.isOpen())
            return false;
        struct stat status
        {
        };
        // Write permission for group or other fails the check, while read and execute bits for
        // them are allowed.
        return ::fstat(directory.get(), &status) == 0 && S_ISDIR(status.st_mode) &&
               static_cast<std::uint64_t>(status.st_dev) == identity.volume &&
               static_cast<std::uint64_t>(status.st_ino) == identity.fileIndex &&
               status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }
    catch (...)
    {
        // The function is noexcept, so any exception from resolving the path or building the
        // descriptor becomes false instead of ending the process.
        return false;
    }
}

} // namespace quillvane::recovery_storage
