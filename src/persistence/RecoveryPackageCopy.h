#pragma once

#include <filesystem>
#include <functional>

namespace quillvane::recovery_storage
{

// Copies of recovery entries into a private recovery directory. Every copy refuses what it does
// not understand, so that a checkpoint never follows a link out of recovery storage: a source
// file is checked without following links and then opened without following a final link and
// checked again through its descriptor, so a file swapped for a link after the check is refused,
// never read. Each file first needs its size plus 16 MiB free at the destination. A failed copy
// leaves what it copied so far for the caller to remove with its private directory.

// One regular file to a new destination (0600, created exclusively, flushed). Refusals:
// "Recovery storage contains an unsupported file or symbolic link.", "Not enough disk space to
// prepare recovery history.", std::filesystem::filesystem_error "file_size", "space" and
// "copy_file" (naming both paths) for the copy itself.
void copyRecoveryFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// A regular file, or a folder with everything in it (an existing destination folder is
// accepted); anything else: "Recovery storage contains an unsupported file or symbolic link.".
void copyRecoveryTree(const std::filesystem::path& source, const std::filesystem::path& destination);

// A whole recovery entry with its supplemental state, to a destination that must not exist. A
// plain file without companions stays a file; a plain file with companions becomes a package
// ("Embedded recording projects with supplemental state require a portable .plvp checkpoint."
// unless the destination ends in ".plvp"); of a package's "Media" only the files its musical
// document quotes are copied, a quoted file that is absent being skipped ("Recovery media folder
// is missing or redirected." when "Media" is not a real folder).
void copyRecoveryPackage(const std::filesystem::path& source, const std::filesystem::path& destination);

namespace detail
{
// Test-only: called with the source path after a file's checks and before it is opened, so a
// test can swap the file. Returns the hook it replaces.
std::function<void(const std::filesystem::path&)>
exchangeRecoveryCopyHook(std::function<void(const std::filesystem::path&)> hook);
} // namespace detail

} // namespace quillvane::recovery_storage
