/*
 * Implements the shared file checks for recording projects. Each public function first resolves
 * its argument through resolveRecordingProjectPath. It then asks the platform layer for a file
 * identity or uses std::filesystem, and turns a failure into a RecordingStateError, a
 * std::system_error built from errno, or a filesystem_error. The unnamed helpers classify
 * identities and drop a trailing separator, so that extension and parent-path tests see the last
 * real component. createRecordingProjectDirectory and publishExclusive are built from the
 * directory checks, while windowsStatePath only composes a name.
 */
#include "recording/RecordingProjectPaths.h"

#include "document/recordings/RecordingPathRules.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileOperations.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/LiveRecoveryAudio.h"
#include "project/packages/ProjectPaths.h"
#include "recording/RecordingStorePaths.h"

#include <cerrno>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

bool isDirectory(const platform::WindowsFileIdentity& identity) noexcept
{
    // Only the bits selected by FileType::mask are compared, so other bits carried in `type` do
    // not change the answer.
    return (identity.type & platform::FileType::mask) == platform::FileType::directory;
}

RecordingFileIdentity requireRegularSource(const platform::WindowsFileIdentity& identity)
{
    // A negative size is refused along with every non-regular type, so callers always get a
    // non-negative size; the return converts the platform identity to RecordingFileIdentity.
    if ((identity.type & platform::FileType::mask) != platform::FileType::regular || identity.size < 0)
        throw RecordingStateError("Recording source is not a regular file.");
    return identity;
}

fs::path withoutTrailingSeparator(const fs::path& path)
{
    // Example: "a/b/" has no filename but has a relative path, so it becomes "a/b"; "a/b" and a
    // bare root such as "C:/" come back unchanged.
    return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

} // namespace

void systemErrorFromErrno(const char* message)
{
    // errno is read only now, so callers must reach this straight after the failing platform call,
    // before anything else can overwrite errno.
    throw std::system_error(errno, std::generic_category(), message);
}

fs::path resolveRecordingProjectPath(const fs::path& path)
{
    // The last text names the operation for system errors; the others are the refusal messages the
    // shared rule function reports.
    static constexpr RecordingPathRuleTexts texts {
        "Recording project path is empty.",
        "Recording project paths cannot traverse parent folders.",
        "Recording project paths cannot follow symbolic links.",
        "Recording project parent is not a directory.",
        "Inspect recording project path",
    };
    return resolveRecordingPathWithRules(path, texts);
}

void requireRecordingProjectDestination(const fs::path& path)
{
    // Dropping the separator first means "Song.plvp/" is still judged by its extension, and its
    // parent is the folder that holds it.
    const fs::path resolved = withoutTrailingSeparator(resolveRecordingProjectPath(path));
    const std::string extension = recordingExtension(resolved);
    if (extension != ".plvp" && extension != ".plv")
        throw RecordingStateError("Choose a .plvp or .plv recording project.");
    // Walks each ancestor up to the root; for "/a/X.plvp/b.plv" the ancestor "/a/X.plvp" is met
    // and refused, then "/a" would follow, and "/" ends the walk.
    for (fs::path ancestor = resolved.parent_path(); ancestor.has_relative_path();
         ancestor = ancestor.parent_path())
    {
        if (recordingExtension(ancestor) == ".plvp")
            throw RecordingStateError("Choose a recording project outside an existing package.");
    }
    // The folder that will hold the project must already exist as a directory.
    requireRecordingStorageDirectory(resolved.parent_path());
}

void requireRecordingStorageDirectory(const fs::path& path)
{
    const fs::path resolved = resolveRecordingProjectPath(path);
    std::error_code error;
    // symlink_status does not follow a final link, so a link is reported as a link and fails the
    // directory test below.
    const fs::file_status status = fs::symlink_status(resolved, error);
    // A not-found or unknown status falls through to the RecordingStateError below; any other
    // failure surfaces as filesystem_error.
    if (error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown)
        throw fs::filesystem_error("symlink_status", resolved, error);
    if (status.type() != fs::file_type::directory)
        throw RecordingStateError("Recording storage directory is unavailable.");
}

void requireProjectPublicationDirectory(const fs::path& path)
{
    const fs::path resolved = resolveRecordingProjectPath(path);
    platform::WindowsFileIdentity identity;
    // A failed query and an identity that is not a directory are refused with the same message.
    if (platform::queryPathIdentity(resolved, identity) != 0 || !isDirectory(identity))
        throw RecordingStateError("Recording publication directory is unavailable or redirected.");
    // The flush runs only after the identity check has accepted the directory.
    if (platform::flushDirectory(resolved) != 0)
        systemErrorFromErrno("Flush recording directory");
}

bool recordingProjectItemExists(const fs::path& path)
{
    const fs::path resolved = resolveRecordingProjectPath(path);
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(resolved, identity) == 0)
        return true;
    // Only ENOENT counts as missing; every other errno becomes a system_error, and
    // systemErrorFromErrno never returns.
    if (errno == ENOENT)
        return false;
    systemErrorFromErrno("Inspect recording project item");
}

void createRecordingProjectDirectory(const fs::path& path)
{
    const fs::path resolved = withoutTrailingSeparator(resolveRecordingProjectPath(path));
    std::error_code error;
    // create_directory reports no error when the directory already exists, so an existing folder
    // is accepted here.
    fs::create_directory(resolved, error);
    if (error)
        throw fs::filesystem_error("Create recording project directory", resolved, error);
    // The new directory is checked first, then its parent is flushed so that the new entry is
    // durable.
    requireRecordingStorageDirectory(resolved);
    requireProjectPublicationDirectory(resolved.parent_path());
}

RecordingFileIdentity inspectRecordingSource(const fs::path& path)
{
    const fs::path resolved = resolveRecordingProjectPath(path);
    platform::WindowsFileIdentity identity;
    // The identity is queried by the resolved path, and errno is converted at once on failure.
    if (platform::queryPathIdentity(resolved, identity) != 0)
        systemErrorFromErrno("Inspect recording source");
    return requireRegularSource(identity);
}

RecordingFileIdentity inspectOpenRecordingSource(int descriptor)
{
    platform::WindowsFileIdentity identity;
    if (platform::queryDescriptorIdentity(descriptor, identity) != 0)
        systemErrorFromErrno("Inspect open recording source");
    return requireRegularSource(identity);
}

void publishExclusive(const fs::path& staged, const fs::path& destination)
{
    const fs::path from = resolveRecordingProjectPath(staged);
    const fs::path to = resolveRecordingProjectPath(destination);
    // Both paths are resolved before publishDirectoryPreservingLiveAudio starts, and the lambda
    // captures them by reference for the rename it is handed.
    publishDirectoryPreservingLiveAudio(from,
                                        [&]
                                        {
                                            // renameNoReplace fails instead of overwriting when
                                            // `to` already exists, which is what makes the
                                            // publication exclusive.
                                            if (platform::renameNoReplace(from, to) != 0)
                                                systemErrorFromErrno("Publish new recording project");
                                        });
}

std::optional<std::string> optionalProjectFileDigest(const fs::path& path, std::uint64_t byteLimit,
                                                     const RecordingStorageOptions& options)
{
    // Only a missing item yields no value; other inspection failures throw from
    // recordingProjectItemExists.
    if (!recordingProjectItemExists(path))
        return std::nullopt;
    return recordingFileDigest(path, byteLimit, options);
}

fs::path windowsStatePath(const fs::path& project, const std::string& musicalSha256)
{
    // A trailing separator is removed so that the package test sees the extension; the flag
    // selects the package or side-by-side layout.
    const fs::path folder = withoutTrailingSeparator(project);
    return windowsStateDirectory(folder, recordingExtension(folder) == ".plvp") / (musicalSha256 + ".plvw");
}

} // namespace quillvane
