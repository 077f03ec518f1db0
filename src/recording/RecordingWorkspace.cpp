#include "recording/RecordingWorkspace.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/FilePaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quillvane
{
namespace fs = std::filesystem;

namespace
{

fs::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    throw fs::filesystem_error("Resolve Windows filesystem path",
                               std::make_error_code(std::errc::no_such_file_or_directory));
}

[[noreturn]] void refuseWorkspace()
{
    throw RecordingStateError(
        "The recording workspace must be a writable folder, not a symbolic link or junction.");
}

// Creates each missing level of `folder` for this user alone (0700); levels that exist are left
// as they are. Creating a level that appeared meanwhile is no failure.
void createPrivateFolders(const fs::path& folder)
{
    fs::path level;
    for (const auto& part : folder)
    {
        level /= part;
        struct stat existing
        {
        };
        if (::lstat(level.c_str(), &existing) == 0)
            continue;
        if (errno != ENOENT || (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST))
            throw fs::filesystem_error("create_directories", folder,
                                       std::error_code(errno, std::generic_category()));
    }
}

// Takes group and others' access away from the folder inspected as `inspected`, through a
// handle that cannot follow a link and must still be that same folder.
void tightenOwnFolder(const fs::path& folder, const struct stat& inspected)
{
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        refuseWorkspace();
    struct stat opened
    {
    };
    const bool same = ::fstat(handle, &opened) == 0 && opened.st_dev == inspected.st_dev &&
                      opened.st_ino == inspected.st_ino && opened.st_uid == ::geteuid();
    const bool tightened = same && ::fchmod(handle, opened.st_mode & 0700) == 0;
    ::close(handle);
    if (!tightened)
        refuseWorkspace();
}

} // namespace

fs::path recordingDirectory(bool forSelfChecks)
{
    const fs::path folder =
        forSelfChecks ? fs::temp_directory_path() / ("Quillvane-Windows-recording-tests-" +
                                                     std::to_string(static_cast<long long>(::getpid())))
                      : homeFolder() / ".config" / "Quillvane" / "Recording";
    return platform::resolveWindowsPath(folder);
}

fs::path ensureRecordingWorkspace(bool forSelfChecks)
{
    const fs::path folder = recordingDirectory(forSelfChecks);
    createPrivateFolders(folder);

    // The folder itself, not what a final link points at: a redirected workspace would let
    // private copies land wherever the link leads. The temporary folder and a home folder may
    // be shared, so the folder must also be ours and writable by no one else.
    struct stat inspected
    {
    };
    if (::lstat(folder.c_str(), &inspected) != 0 || !S_ISDIR(inspected.st_mode) ||
        inspected.st_uid != ::geteuid() || (inspected.st_mode & S_IWOTH) != 0)
        refuseWorkspace();
    // Earlier builds created the folder under the user's umask, which on systems with a private
    // group per user leaves it group-writable: our own folder is made private again rather than
    // refused, so such a user can still record.
    if ((inspected.st_mode & S_IWGRP) != 0)
        tightenOwnFolder(folder, inspected);

    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error)
        throw fs::filesystem_error("canonical", folder, error);
    // The name handed out must still lead to the folder inspected above, not to one swapped in
    // since.
    struct stat resolved
    {
    };
    if (::stat(canonical.c_str(), &resolved) != 0 || resolved.st_dev != inspected.st_dev ||
        resolved.st_ino != inspected.st_ino)
        refuseWorkspace();
    return canonical;
}

} // namespace quillvane
