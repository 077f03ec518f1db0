#pragma once

#include <filesystem>

namespace quillvane::platform
{

// Renames, links and removals on resolved paths, errno-style (0, or -1 with errno). The two
// renames and the hard link are durable when they return: the directories whose entries
// changed have been flushed to disk (fsync), so a crash right after cannot undo them.

// Moves `from` over `to`, replacing an existing file there.
int renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a file or directory to `to` only when nothing is there: EEXIST, with both names left
// as they were, when `to` exists. On a file system that cannot rename without replacing, it
// fails (EINVAL) rather than risk replacing anything.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives `existing` the second name `newName` (existing file first, as link(2)). EEXIST when
// `newName` exists, which callers publishing content-named files treat as already published.
int createHardLink(const std::filesystem::path& existing, const std::filesystem::path& newName);

// Removes an empty directory (ENOENT when it is missing).
int removeDirectory(const std::filesystem::path& path);

// Removes a file (or a symbolic link itself).
int deleteFile(const std::filesystem::path& path);

// Makes the entries of the directory `path` durable (fsync of the directory itself), so that
// files just created, moved or removed in it survive a crash. A final symbolic link is refused,
// not followed: it and anything else that is not a directory give ENOTDIR. A file system that cannot
// flush a directory (EINVAL) keeps its entries as durable as it can, which counts as success.
// 0, or -1 with errno.
int flushDirectory(const std::filesystem::path& path) noexcept;

} // namespace quillvane::platform
