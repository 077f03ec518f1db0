#pragma once

#include <filesystem>

namespace quillvane::platform
{

// Removes `path` and, when it is a directory, everything below it, without ever following a
// symbolic link: each folder is opened relative to its parent's descriptor with O_NOFOLLOW and
// its entries are removed with unlinkat, so a link placed inside (or swapped in while the
// removal runs) is removed as a link and nothing outside the tree is touched. A final link at
// `path` itself is removed as a link. 0 when everything is gone (nothing there counts), or -1
// with errno of the first failure; the removal goes on past entries it could not remove.
int removeDirectoryTree(const std::filesystem::path& path);

} // namespace quillvane::platform
