#pragma once

#include <sys/types.h>

namespace quillvane::platform
{

// The permissions a file the user creates normally gets: 0666 less the process's umask, as read
// once at start-up (reading the umask means setting it, which is only safe before threads run).
// Files the program first writes privately (0600) and then hands over as the user's own, such
// as audio exports, take this mode before they are published.
[[nodiscard]] mode_t newUserFileMode() noexcept;

// The same for a folder: 0777 less the umask.
[[nodiscard]] mode_t newUserDirectoryMode() noexcept;

} // namespace quillvane::platform
