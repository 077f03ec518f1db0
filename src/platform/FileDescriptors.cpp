/*
 * Wraps POSIX file calls; each path first goes through toExtendedLengthPath, and an empty result
 * fails the call. openRegularFile opens non-blocking and close-on-exec, proves the descriptor is a
 * regular file, truncates if asked, then makes it blocking. openStdioFile adds close-on-exec to a
 * fopen mode. The read and write helpers retry on EINTR and pass at most INT_MAX bytes per call,
 * and writeFully and flushFile first ask detail::takeFileFault, failing with its errno when it
 * returns one.
 */
#include "platform/FileDescriptors.h"

#include "platform/FileFaults.h"
#include "platform/FilePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace quillvane::platform
{
namespace
{

// Keeps the errno of the failure that led to the close, not one that close might set.
void closePreservingErrno(int descriptor) noexcept
{
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

int systemOpenFlags(int flags) noexcept
{
    // O_NONBLOCK keeps the open itself from waiting on a pipe without a writer; it is
    // cleared again once the descriptor is known to be a regular file.
    int system = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // readWrite wins over the access mask, and anything other than writeOnly opens read-only.
    if ((flags & OpenFlag::readWrite) != 0)
        system |= O_RDWR;
    else if ((flags & OpenFlag::accessMask) == OpenFlag::writeOnly)
        system |= O_WRONLY;
    else
        system |= O_RDONLY;
    if ((flags & OpenFlag::create) != 0)
    {
        system |= O_CREAT;
        // exclusive only has effect together with create.
        if ((flags & OpenFlag::exclusive) != 0)
            system |= O_EXCL;
    }
    if ((flags & OpenFlag::noFollow) != 0)
        system |= O_NOFOLLOW;
    return system;
}

// Truncation is never left to O_TRUNC: ftruncate runs only after fstat proves a regular file, and
// only when create is set without exclusive.
bool truncatesExisting(int flags) noexcept
{
    return (flags & OpenFlag::create) != 0 && (flags & OpenFlag::truncate) != 0 &&
           (flags & OpenFlag::exclusive) == 0;
}

} // namespace

int openRegularFile(const std::filesystem::path& path, int flags, mode_t mode)
{
    const std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        return -1;

    int descriptor = -1;
    do
        descriptor = ::open(resolved.c_str(), systemOpenFlags(flags), mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
    {
        // A final link under noFollow (ELOOP), a directory opened for writing (EISDIR) and a
        // pipe without a reader or a socket (ENXIO) are all "not a regular file".
        if ((errno == ELOOP && (flags & OpenFlag::noFollow) != 0) || errno == EISDIR || errno == ENXIO)
            errno = EINVAL;
        return -1;
    }

    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0)
    {
        closePreservingErrno(descriptor);
        return -1;
    }
    // A FIFO, device or directory opened read-only gets this far and is closed with EINVAL.
    if (!S_ISREG(status.st_mode))
    {
        ::close(descriptor);
        errno = EINVAL;
        return -1;
    }
    // An already empty file is not truncated again.
    if (truncatesExisting(flags) && status.st_size != 0 && ::ftruncate(descriptor, 0) != 0)
    {
        closePreservingErrno(descriptor);
        return -1;
    }
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    // Clearing O_NONBLOCK gives later reads and writes ordinary blocking behaviour.
    if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
    {
        closePreservingErrno(descriptor);
        return -1;
    }
    return descriptor;
}

std::FILE* openStdioFile(const std::filesystem::path& path, const char* mode)
{
    const std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        return nullptr;
    if (mode == nullptr)
    {
        errno = EINVAL;
        return nullptr;
    }
    // The "e" mode letter, a glibc extension, opens with O_CLOEXEC; unlike openRegularFile, no
    // regular-file check is made.
    const std::string closeOnExecMode = std::string(mode) + "e";
    return std::fopen(resolved.c_str(), closeOnExecMode.c_str());
}

std::int64_t readAtOffset(int descriptor, void* buffer, std::size_t length, std::int64_t offset) noexcept
{
    if (offset < 0)
    {
        errno = EINVAL;
        return -1;
    }
    // One pread may return fewer bytes than asked, and 0 at end of file; the cap keeps the result
    // within an int.
    const std::size_t count = std::min<std::size_t>(length, INT_MAX);
    ssize_t got = -1;
    do
        got = ::pread(descriptor, buffer, count, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t readFully(int descriptor, void* buffer, std::size_t length) noexcept
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    // Stops short of length only at end of file: asking for 100 bytes with 40 left returns 40. An
    // error returns -1 and drops the partial count.
    while (done < length)
    {
        const ssize_t got = ::read(descriptor, bytes + done, std::min<std::size_t>(length - done, INT_MAX));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

int writeFully(int descriptor, const void* data, std::size_t length) noexcept
{
    // An injected fault fails the call before any byte is written.
    if (const int fault = detail::takeFileFault(FileFault::write); fault != 0)
    {
        errno = fault;
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t written =
            ::write(descriptor, bytes + done, std::min<std::size_t>(length - done, INT_MAX));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return -1;
        // A write of zero bytes would loop forever, so it is reported as EIO.
        if (written == 0)
        {
            errno = EIO;
            return -1;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

int flushFile(int descriptor) noexcept
{
    if (const int fault = detail::takeFileFault(FileFault::fileFlush); fault != 0)
    {
        errno = fault;
        return -1;
    }
    int result = -1;
    // fsync is retried on EINTR; the result is 0 on success, otherwise -1 with errno set.
    do
        result = ::fsync(descriptor);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace quillvane::platform
