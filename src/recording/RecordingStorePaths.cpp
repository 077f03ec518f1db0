/*
 * Computes where a project's musical document and Recording State folder are, and checks the
 * folders and items the recording store works in. Extensions are compared without regard to ASCII
 * case, and trailing separators are trimmed before a name is appended or split. Each check
 * resolves its path with resolveRecordingDataPath before touching the disk. Failures throw
 * RecordingStateError, std::system_error or std::filesystem::filesystem_error.
 */
#include "recording/RecordingStorePaths.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileOperations.h"
#include "platform/WindowsFileIdentity.h"

#include <cerrno>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

fs::path lastElement(const fs::path& path)
{
    // A path ending in a separator has no filename, so the element before it is used:
    // "A/Song.plvp/" gives "Song.plvp".
    return path.has_filename() ? path.filename() : path.parent_path().filename();
}

fs::path withoutTrailingSeparator(const fs::path& path)
{
    // "A/Song.plvp/" becomes "A/Song.plvp"; a root such as "/" has no relative part and is
    // returned whole.
    return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

} // namespace

std::string recordingExtension(const fs::path& path)
{
    std::string extension = lastElement(path).extension().string();
    for (char& c : extension)
    {
        // Only ASCII letters change, so the bytes of multibyte UTF-8 names are left intact.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

fs::path musicalDocumentPath(const fs::path& project)
{
    if (recordingExtension(project) == ".plvp")
        return withoutTrailingSeparator(project) / "Project.plv";
    return project;
}

void requireRecordingProjectPath(const fs::path& project)
{
    const std::string extension = recordingExtension(project);
    if (extension != ".plvp" && extension != ".plv")
        throw RecordingStateError("Recording State requires a .plvp or .plv project.");
    (void)resolveRecordingDataPath(project);
}

fs::path recordingStateDirectory(const fs::path& project)
{
    requireRecordingProjectPath(project);
    const fs::path resolved = withoutTrailingSeparator(resolveRecordingDataPath(project));
    // The extension is taken again from the resolved path, and the result is built from it:
    // "/x/Song.plv" gives "/x/.Song.plv.recording-state".
    if (recordingExtension(resolved) == ".plvp")
        return resolved / "RecordingState";
    return resolved.parent_path() / ("." + resolved.filename().string() + ".recording-state");
}

void requireRecordingDirectory(const fs::path& path)
{
    const fs::path resolved = resolveRecordingDataPath(path);
    std::error_code error;
    // symlink_status reports a link as a link, so even a link to a directory fails the directory
    // test below.
    const fs::file_status status = fs::symlink_status(resolved, error);
    // A missing item is not an inspection failure: it falls through to the missing-or-invalid
    // error.
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("symlink_status", resolved, error);
    if (status.type() != fs::file_type::directory)
        throw RecordingStateError("Recording data directory is missing or invalid.");
}

void requirePublicationDirectory(const fs::path& path)
{
    const fs::path resolved = resolveRecordingDataPath(path);
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(resolved, identity) != 0 ||
        (identity.type & platform::FileType::mask) != platform::FileType::directory)
        throw RecordingStateError("Recording publication directory is unavailable or redirected.");
    if (platform::flushDirectory(resolved) != 0)
        throw std::system_error(errno, std::generic_category(), "Flush recording directory");
}

void createRecordingDirectory(const fs::path& path)
{
    const fs::path resolved = withoutTrailingSeparator(resolveRecordingDataPath(path));
    std::error_code error;
    // create_directory reports no error when the directory already exists, so a repeated create
    // goes on to the checks.
    fs::create_directory(resolved, error);
    if (error)
        throw fs::filesystem_error("Create recording directory", resolved, error);
    requireRecordingDirectory(resolved);
    // The parent is flushed so that the new directory entry is durable.
    requirePublicationDirectory(resolved.parent_path());
}

bool recordingItemExists(const fs::path& path)
{
    const fs::path resolved = resolveRecordingDataPath(path);
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(resolved, identity) == 0)
        return true;
    // Only absence means false. Any other failure to inspect, such as denied access, throws rather
    // than being taken for absence.
    if (errno == ENOENT)
        return false;
    throw std::system_error(errno, std::generic_category(), "Inspect recording item");
}

} // namespace quillvane
