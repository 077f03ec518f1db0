/*
 * Reports the free space available at a path. A value from detail::reportedFreeSpace takes
 * precedence; otherwise statvfs, retried on EINTR, gives available blocks times fragment size,
 * capped at the 64-bit maximum.
 */
#include "platform/DiskSpace.h"

#include "platform/FileFaults.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

namespace quillvane::platform
{

int queryAvailableSpace(const std::filesystem::path& path, std::uint64_t& available) noexcept
{
    if (const auto reported = detail::reportedFreeSpace())
    {
        available = *reported;
        return 0;
    }
    struct statvfs status
    {
    };
    int result = -1;
    do
        result = ::statvfs(path.c_str(), &status);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return -1;
    const auto blocks = static_cast<std::uint64_t>(status.f_bavail);
    const auto blockSize = static_cast<std::uint64_t>(status.f_frsize);
    // For example, 2^60 blocks of 32 bytes exceeds 2^64, so the maximum is reported instead of a
    // wrapped product.
    if (blockSize != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / blockSize)
        available = std::numeric_limits<std::uint64_t>::max();
    else
        available = blocks * blockSize;
    return 0;
}

} // namespace quillvane::platform
