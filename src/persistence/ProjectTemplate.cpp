/*
 * Publishes a song as a template package without ever replacing an existing entry. publishTemplate
 * refuses a destination that already exists, then creates a unique staging folder beside it. The
 * given writer builds the package inside that folder, Template.json is added with the descriptor,
 * and the package is renamed into place with no replacement. StagingRemoval deletes the staging
 * folder on every exit, so only a package that was renamed out survives.
 */
#include "persistence/ProjectTemplate.h"

#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/UniqueNames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane::persistence_detail
{

namespace fs = std::filesystem;

namespace
{
// Removes the staging folder and anything still in it when publishTemplate returns or throws.
// Errors are ignored because this runs during unwinding too.
struct StagingRemoval
{
    fs::path folder;
    ~StagingRemoval()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void writeDescriptor(const fs::path& path, const std::string& descriptor)
{
    std::FILE* file = platform::openStdioFile(path, "wb");
    if (file == nullptr)
        throw std::system_error(errno, std::generic_category(), "Write template descriptor");
    // Each step runs only after the one before it succeeds, but fclose always runs so the FILE is
    // released. fsync makes the bytes durable before the package is published.
    const bool written = std::fwrite(descriptor.data(), 1, descriptor.size(), file) == descriptor.size();
    const bool flushed = written && std::fflush(file) == 0;
    const bool committed = flushed && ::fsync(::fileno(file)) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!committed || !closed)
        throw std::runtime_error("Cannot finish writing the template descriptor.");
}
} // namespace

void publishTemplate(const Song& song, const fs::path& destination, const std::string& descriptor,
                     const std::function<void(const Song&, const fs::path&)>& writer)
{
    std::error_code error;
    // symlink_status means a dangling link at the destination counts as an existing template.
    const auto present = fs::symlink_status(destination, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", destination, error);
    if (!error && present.type() != fs::file_type::not_found)
        throw std::runtime_error("A template with this name already exists.");

    // A bare name publishes into the current directory.
    const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    fs::create_directories(parent, error);
    if (error)
        throw fs::filesystem_error("create_directories", parent, error);

    // Staging lives in the same parent as the destination, so the final rename happens within one
    // folder's filesystem. The pattern is rewritten in place, which is why it needs a writable
    // NUL-terminated buffer.
    std::string pattern = (parent / ".quillvane-template-XXXXXX").string();
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (platform::makeUniqueDirectory(text.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "Create private template staging");
    const StagingRemoval staging { fs::path(text.data()) };

    const fs::path package = staging.folder / destination.filename();
    writer(song, package);

    // The writer must leave a real directory; a file, a link or nothing at all is refused.
    const auto written = fs::symlink_status(package, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", package, error);
    if (error || written.type() != fs::file_type::directory)
        throw std::runtime_error("Template writer did not create a portable project package.");

    writeDescriptor(package / "Template.json", descriptor);
    // Fails if something appeared at the destination after the first check, so a template
    // published concurrently is never overwritten.
    if (platform::renameNoReplace(package, destination) != 0)
        throw std::system_error(errno, std::generic_category(), "Publish template without replacement");
}

} // namespace quillvane::persistence_detail
