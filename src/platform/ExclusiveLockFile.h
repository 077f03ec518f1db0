#pragma once

#include <filesystem>

namespace quillvane::platform
{

// A lock that exists as a file for as long as one handle holds it: the save lock of a project.
// The file is created empty and private (0600), locked with flock(LOCK_EX | LOCK_NB), and
// removed (while still locked) before the descriptor closes, so a later opener never meets a
// stale lock. If the process dies, the kernel drops the lock and an empty left-over file is
// simply locked again by the next opener.
class ExclusiveLockFile
{
public:
    ExclusiveLockFile() noexcept = default;
    ExclusiveLockFile(ExclusiveLockFile&& other) noexcept;
    ExclusiveLockFile& operator=(ExclusiveLockFile&& other) noexcept;
    ExclusiveLockFile(const ExclusiveLockFile&) = delete;
    ExclusiveLockFile& operator=(const ExclusiveLockFile&) = delete;
    ~ExclusiveLockFile();

    // The read-write descriptor, or -1 when no lock is held.
    [[nodiscard]] int descriptor() const noexcept { return lockDescriptor; }
    [[nodiscard]] bool isHeld() const noexcept { return lockDescriptor >= 0; }

    // Removes the lock file and closes the descriptor; nothing when no lock is held.
    void release() noexcept;

private:
    friend ExclusiveLockFile openExclusiveLockFile(const std::filesystem::path& path);
    ExclusiveLockFile(int descriptor, std::filesystem::path path) noexcept;

    int lockDescriptor = -1;
    std::filesystem::path lockPath;
};

// Takes the lock at `path`. On failure the handle holds nothing and errno is set: EACCES while
// another handle (of this or another process) holds it, EINVAL when the path is a symbolic
// link, not a regular file, or a non-empty file (never used as a lock), or the system's error.
[[nodiscard]] ExclusiveLockFile openExclusiveLockFile(const std::filesystem::path& path);

} // namespace quillvane::platform
