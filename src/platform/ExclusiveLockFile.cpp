#include "platform/ExclusiveLockFile.h"

#include "platform/FilePaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillvane::platform
{
namespace
{

// How often a lock file that its holder removed just as we opened it is opened afresh.
constexpr int maximumReopens = 16;

bool sameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void closePreservingErrno(int descriptor) noexcept
{
    const int saved = errno;
    ::close(descriptor);
    errno = saved;
}

} // namespace

ExclusiveLockFile::ExclusiveLockFile(int descriptor, std::filesystem::path path) noexcept
    : lockDescriptor(descriptor)
    , lockPath(std::move(path))
{
}

ExclusiveLockFile::ExclusiveLockFile(ExclusiveLockFile&& other) noexcept
    : lockDescriptor(std::exchange(other.lockDescriptor, -1))
    , lockPath(std::move(other.lockPath))
{
}

ExclusiveLockFile& ExclusiveLockFile::operator=(ExclusiveLockFile&& other) noexcept
{
    if (this != &other)
    {
        release();
        lockDescriptor = std::exchange(other.lockDescriptor, -1);
        lockPath = std::move(other.lockPath);
    }
    return *this;
}

ExclusiveLockFile::~ExclusiveLockFile()
{
    release();
}

void ExclusiveLockFile::release() noexcept
{
    if (lockDescriptor < 0)
        return;
    // Remove the name only while it still names our file: someone may have deleted it and a
    // new holder created another lock at the same path.
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::fstat(lockDescriptor, &held) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
        sameFile(held, named))
        ::unlink(lockPath.c_str());
    ::close(lockDescriptor);
    lockDescriptor = -1;
}

ExclusiveLockFile openExclusiveLockFile(const std::filesystem::path& path)
{
    std::filesystem::path resolved = toExtendedLengthPath(path);
    if (resolved.empty())
        return {};

    for (int attempt = 0; attempt < maximumReopens; ++attempt)
    {
        int descriptor = -1;
        do
            descriptor = ::open(resolved.c_str(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0)
        {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO)
                errno = EINVAL;
            return {};
        }

        struct stat held
        {
        };
        if (::fstat(descriptor, &held) != 0)
        {
            closePreservingErrno(descriptor);
            return {};
        }
        if (!S_ISREG(held.st_mode))
        {
            ::close(descriptor);
            errno = EINVAL;
            return {};
        }

        int locked = -1;
        do
            locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0)
        {
            if (errno == EWOULDBLOCK)
                errno = EACCES;
            closePreservingErrno(descriptor);
            return {};
        }

        // The previous holder removes the file before it unlocks; if that happened between our
        // open and our lock, we hold a file nobody else can see. Open the name again.
        struct stat named
        {
        };
        if (::lstat(resolved.c_str(), &named) != 0 || !sameFile(held, named))
        {
            ::close(descriptor);
            continue;
        }
        if (::fstat(descriptor, &held) != 0)
        {
            closePreservingErrno(descriptor);
            return {};
        }
        if (held.st_size != 0)
        {
            ::close(descriptor);
            errno = EINVAL;
            return {};
        }
        const int statusFlags = ::fcntl(descriptor, F_GETFL);
        if (statusFlags < 0 || ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
        {
            closePreservingErrno(descriptor);
            return {};
        }
        return ExclusiveLockFile(descriptor, std::move(resolved));
    }
    errno = EACCES;
    return {};
}

} // namespace quillvane::platform
