#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quillvane::recovery_storage
{

// Measurements of recovery packages, history checkpoints and the items held in private recovery
// directories, so that what a journal or marker recorded can be recognised later. Nothing here
// follows a symbolic link or writes anything.

// What a file or folder tree looked like: `text` is the 64-bit FNV-1a hash, in unsigned decimal,
// of one line per entry ("<relative path>:<long identity>", the root's path being "."), hashed in
// sorted path order; `bytes` is the sum of the sizes of its regular files. With the root digest,
// the root's line carries only its volume and index, plus ":<sha256>" of its contents when the
// root is a file: a folder root then changes only through its entries, not through its own times.
struct RecoveryFingerprint
{
    std::string text;
    std::uint64_t bytes = 0;
};

// Refusals: std::runtime_error "Unmanaged recovery file type." for a missing root, a link or any
// special file in the tree; "Recovery storage changed during inspection." when an entry vanishes
// or changes kind between listing and measuring; "Recovery storage size overflow.";
// std::filesystem::filesystem_error from the walk; fileVersionText's errors for the root digest.
[[nodiscard]] RecoveryFingerprint fingerprintRecoveryStorage(const std::filesystem::path& path,
                                                             bool rootDigest);

// The status of the entry itself (a final link reports file_type::symlink), with unknown
// permissions; file_type::not_found when nothing is there. std::system_error "Inspect recovery
// entry without following redirects" for any other failure.
[[nodiscard]] std::filesystem::file_status recoveryEntryStatus(const std::filesystem::path& path);

// Whether anything, even a dangling link, is at `path`. Throws as recoveryEntryStatus.
[[nodiscard]] bool recoveryEntryExists(const std::filesystem::path& path);

// Whether the tree at `path` (with the root digest) still has the recorded text and bytes. False
// for an empty text, without touching the disk, and whenever the measurement fails.
[[nodiscard]] bool recoveryFingerprintMatches(const std::filesystem::path& path, const std::string& text,
                                              std::uint64_t bytes) noexcept;

// `path` relative to `base`, lexically ("." for the base itself).
[[nodiscard]] std::filesystem::path recoveryRelativePath(const std::filesystem::path& path,
                                                         const std::filesystem::path& base);

} // namespace quillvane::recovery_storage
