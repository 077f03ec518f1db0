/*
 * Turns a stat record, taken by path with lstat or by open descriptor with fstat, into a
 * WindowsFileIdentity through one shared conversion. Records from either query can then be
 * compared field for field by sameFileVersion.
 */
#include "platform/WindowsFileIdentity.h"

#include "platform/FilePaths.h"

#include <sys/stat.h>

namespace quillvane::platform
{
namespace
{

// The header spells FileType as plain numbers. These checks stop the build if those numbers ever
// differ from this platform's st_mode bits, because the type bits are copied unchanged.
static_assert(FileType::mask == S_IFMT);
static_assert(FileType::regular == S_IFREG);
static_assert(FileType::directory == S_IFDIR);
static_assert(FileType::link == S_IFLNK);

WindowsFileIdentity identityFromStat(const struct stat& status) noexcept
{
    WindowsFileIdentity identity;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.fileIndex = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::int64_t>(status.st_size);
    // Only the file-type bits survive the mask: a regular file with mode 0100644 (0x81A4) gives
    // 0x8000, so permission changes never alter `type`.
    identity.type = static_cast<std::uint32_t>(status.st_mode & S_IFMT);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    identity.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    identity.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    return identity;
}

} // namespace

// The change time is compared as well as the modification time, because setting mtime back after a
// write still moves ctime.
bool sameFileVersion(const WindowsFileIdentity& a, const WindowsFileIdentity& b) noexcept
{
    return a.volume == b.volume && a.fileIndex == b.fileIndex && a.size == b.size &&
           a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds &&
           a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

int queryPathIdentity(const std::filesystem::path& path, WindowsFileIdentity& out)
{
    const std::filesystem::path resolved = toExtendedLengthPath(path);
    // An empty converted path fails before lstat runs and leaves `out` untouched.
    if (resolved.empty())
        return -1;
    struct stat status
    {
    };
    if (::lstat(resolved.c_str(), &status) != 0)
        return -1;
    out = identityFromStat(status);
    return 0;
}

int queryDescriptorIdentity(int descriptor, WindowsFileIdentity& out) noexcept
{
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0)
        return -1;
    out = identityFromStat(status);
    return 0;
}

} // namespace quillvane::platform
