#pragma once

#include <cstdint>
#include <filesystem>

namespace quillvane::platform
{

// The bytes an unprivileged writer may still use on the file system that holds `path`
// (statvfs: free blocks for unprivileged users times the fragment size), in `available`.
// 0, or -1 with errno.
int queryAvailableSpace(const std::filesystem::path& path, std::uint64_t& available) noexcept;

} // namespace quillvane::platform
