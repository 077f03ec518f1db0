#include "platform/NewFileMode.h"

#include <sys/stat.h>

namespace quillvane::platform
{
namespace
{

mode_t readUmaskOnce() noexcept
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Runs during static initialisation, before main starts any thread.
const mode_t startupUmask = readUmaskOnce();

} // namespace

mode_t newUserFileMode() noexcept
{
    return static_cast<mode_t>(0666 & ~startupUmask);
}

mode_t newUserDirectoryMode() noexcept
{
    return static_cast<mode_t>(0777 & ~startupUmask);
}

} // namespace quillvane::platform
