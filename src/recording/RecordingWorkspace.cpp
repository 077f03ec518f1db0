#include "recording/RecordingWorkspace.h"

#include "document/recordings/RecordingStateError.h"
#include "platform/FilePaths.h"
#include "platform/WindowsFileIdentity.h"

#include <pwd.h>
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
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw fs::filesystem_error("create_directories", folder, error);

    // The folder itself, not what a final link points at: a redirected workspace would let
    // private copies land wherever the link leads.
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(folder, identity) != 0 ||
        (identity.type & platform::FileType::mask) != platform::FileType::directory)
        throw RecordingStateError(
            "The recording workspace must be a writable folder, not a symbolic link or junction.");

    fs::path canonical = fs::canonical(folder, error);
    if (error)
        throw fs::filesystem_error("canonical", folder, error);
    return canonical;
}

} // namespace quillvane
