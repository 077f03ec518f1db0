#pragma once

#include <filesystem>

namespace quillvane_test
{

// Owns a check's fixture folder: removes it with everything below it (symbolic links removed as
// links, never followed) when the scope ends, passed or failed. Because the removal asks no one,
// the path must name a private folder: std::invalid_argument for an empty or relative path, the
// root, the home folder, the temporary folder itself or any folder that holds one of them
// (written or reached through links).
class ScopedDirectory
{
public:
    explicit ScopedDirectory(std::filesystem::path path);
    ~ScopedDirectory();
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // Makes a new private (0700) folder named `prefix` + six unique characters in the temporary
    // folder (TMPDIR, else /tmp); std::runtime_error `failureText` when it cannot.
    [[nodiscard]] static std::filesystem::path makeUnique(const std::string& prefix,
                                                          const std::string& failureText);

private:
    std::filesystem::path path_;
};

} // namespace quillvane_test
