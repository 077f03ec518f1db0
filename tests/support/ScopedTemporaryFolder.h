#pragma once

#include "support/TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillvane::tests
{

// Points the process's temporary folder, where private media is written, at a folder of the
// test's own for its lifetime, so that media written by tests running beside it does not count.
// Set it before any thread of the test reads the environment.
class ScopedTemporaryFolder
{
public:
    ScopedTemporaryFolder()
    {
        if (const char* current = std::getenv("TMPDIR"))
            previous = current;
        ::setenv("TMPDIR", folder.path().c_str(), 1);
    }
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;
    ~ScopedTemporaryFolder()
    {
        if (previous.has_value())
            ::setenv("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder.path(); }

    // Every regular file below the folder.
    [[nodiscard]] std::vector<std::filesystem::path> files() const
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        return found;
    }

private:
    TemporaryDirectory folder;
    std::optional<std::string> previous;
};

} // namespace quillvane::tests
