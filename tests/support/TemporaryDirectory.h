/*
 * Creates a uniquely named directory under the system temporary folder when constructed, and
 * removes it with all its contents when destroyed.
 */
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace quillvane::tests
{

// A private directory for one test, removed with everything in it when the test ends.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillvane-test-XXXXXX").string();
        // mkdtemp fills in the six X characters in place; when it fails, errno becomes a
        // system_error and no directory is left to remove.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        directory = pattern;
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return directory; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const
    {
        return directory / name;
    }

private:
    std::filesystem::path directory;
};

} // namespace quillvane::tests
