/*
 * Decides whether a folder may be deleted, and deletes the owned tree on destruction only when
 * that check passes.
 */
#include "recording/support/ScopedFolderPath.h"

#include "platform/RemoveTree.h"

#include <cstdlib>

namespace quillvane
{

bool isRemovableScopedFolder(const std::filesystem::path& folder)
{
    if (folder.empty() || !folder.is_absolute())
        return false;
    const std::filesystem::path normal = folder.lexically_normal();
    // Normalising first means "/a/.." is seen as the root and refused.
    if (normal == normal.root_path() || normal.relative_path().empty() || normal.filename() == "..")
        return false;
    const auto withoutSlash = [](std::filesystem::path path)
    {
        path = path.lexically_normal();
        return path.has_filename() ? path : path.parent_path();
    };
    // Both sides drop a trailing separator, so "/home/u/" matches "/home/u"; an unset or empty
    // HOME skips this test.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        if (withoutSlash(normal) == withoutSlash(home))
            return false;
    return true;
}

ScopedFolderPath::~ScopedFolderPath()
{
    if (isRemovableScopedFolder(folder))
        (void)platform::removeDirectoryTree(folder);
}

} // namespace quillvane
