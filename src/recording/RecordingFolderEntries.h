#pragma once

#include <filesystem>
#include <system_error>

namespace quillvane
{

// Calls `visit` with the path of every entry directly inside `folder`, in listing order. A
// folder that cannot be listed throws std::filesystem::filesystem_error
// "directory_iterator::directory_iterator", a failed step "directory_iterator::operator++".
template <typename Visit>
void forEachFolderEntry(const std::filesystem::path& folder, Visit&& visit)
{
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", folder, error);
    for (const std::filesystem::directory_iterator end; entry != end;)
    {
        visit(entry->path());
        entry.increment(error);
        if (error)
            throw std::filesystem::filesystem_error("directory_iterator::operator++", folder, error);
    }
}

} // namespace quillvane
