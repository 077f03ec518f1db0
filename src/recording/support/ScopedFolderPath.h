#pragma once

#include <filesystem>
#include <utility>

namespace quillvane
{

// Owns a private folder tree and removes it, and everything below it, when it goes out of scope.
// The removal never follows a link (a link inside is removed as a link) and ignores every error:
// a folder already gone is fine. An empty or relative path, a root, or the home folder is never
// removed, so a mistaken path cannot take the user's files with it.
class ScopedFolderPath
{
public:
    explicit ScopedFolderPath(std::filesystem::path owned)
        : folder(std::move(owned))
    {
    }
    ScopedFolderPath(const ScopedFolderPath&) = delete;
    ScopedFolderPath& operator=(const ScopedFolderPath&) = delete;
    ~ScopedFolderPath();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder; }

private:
    std::filesystem::path folder;
};

// True for a path ScopedFolderPath may remove: absolute, not a root, not the home folder.
[[nodiscard]] bool isRemovableScopedFolder(const std::filesystem::path& folder);

} // namespace quillvane
