#pragma once

#include "platform/WindowsFileIdentity.h"

#include <filesystem>

namespace quillvane::recovery_storage
{

// Who may trust a private recovery directory. Between processes the only lock is the lease: an
// exclusive flock on the directory's empty ".lease" file, which the kernel drops when the
// holder's descriptor closes or its process ends. flock belongs to the open file, not to the
// process, so a second open of the same lease in this process is refused as well, and closing
// some other descriptor of the file never drops it (unlike POSIX record locks).

// Opens `path` read-write without following a final link (0600; created exclusively with
// `create`, else it must exist) and locks it. Returns the descriptor, which holds the lock until
// it is closed, or -1 with errno: the open's error, EINVAL when it is not an empty regular file,
// EAGAIN when another open file holds the lock, EIO when locking fails otherwise.
[[nodiscard]] int lockRecoveryLease(const std::filesystem::path& path, bool create);

// Makes a freshly created directory private to the current user: the directory opened without
// following a link must be the one at `path`, owned by the effective user (only root may take
// over another user's directory, with fchown) and given mode 0700. std::system_error "Open new
// recovery directory", "Inspect new recovery directory", "Assign new recovery directory
// ownership", "Verify new recovery directory ownership"; std::runtime_error "The new recovery
// directory is missing or redirected.", "The new recovery directory changed before ownership was
// assigned.", "The new recovery directory owner could not be confirmed.".
void claimRecoveryDirectoryOwnership(const std::filesystem::path& path);

// True when `path` is a real directory (no final link) with the volume and file index of
// `identity`, owned by the effective user, and neither group- nor other-writable. Every failure
// gives false.
[[nodiscard]] bool isOwnedRecoveryDirectory(const std::filesystem::path& path,
                                            const platform::WindowsFileIdentity& identity) noexcept;

} // namespace quillvane::recovery_storage
