/*
 * Decides which paths may name a project and where a save puts its lock and state folder.
 * resolveProjectPath and validateProjectPathName check the name and give one normalized path.
 * rejectPathInsidePackage and validateExistingPackage refuse nested or foreign folders.
 * validatePackageManifest reads only a short header to accept an existing package, and every
 * refusal is a runtime error carrying the user's message.
 */
#include "project/packages/ProjectPaths.h"

#include "platform/FileDescriptors.h"
#include "platform/FilePaths.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/FileStatusQueries.h"
#include "project/packages/RuntimeErrors.h"
#include "project/text/ProjectTextReading.h"

#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

namespace quillvane
{
namespace
{

constexpr const char* chooseProjectName = "Choose a project name before saving or opening.";
constexpr const char* unrelatedFolder =
    "Choose a new package or an existing Quillvane package, not an unrelated folder.";
// Enough for the header keyword and version; no more of the manifest is read here.
constexpr std::size_t manifestProbeBytes = 128;
constexpr std::int32_t newestReadableVersion = 14;

// A final "." or ".." refers to a folder relative to another, not to a project name.
bool isUnusableName(const std::filesystem::path& name)
{
    return name.empty() || name == "." || name == "..";
}

} // namespace

std::filesystem::path resolveProjectPath(const std::filesystem::path& path)
{
    // The normalized name is what counts. Example: "Songs/x/.." normalizes to "Songs/", whose
    // empty file name is refused.
    requireOrThrow(!path.empty() && path.has_filename() &&
                       !isUnusableName(path.lexically_normal().filename()),
                   chooseProjectName);
    return platform::resolveRealParentPath(path);
}

void validateProjectPathName(const std::filesystem::path& path)
{
    requireOrThrow(!path.empty() && path.has_filename(), chooseProjectName);
    // Checked before normalizing, so a NUL byte gets this message rather than a later one.
    requireOrThrow(path.native().find('\0') == std::string::npos, "Project paths cannot contain NUL bytes.");
    const std::filesystem::path normal = path.lexically_normal();
    requireOrThrow(!isUnusableName(normal.filename()), chooseProjectName);

    // Example: "/a/B.plvp/PROJECT.PLV" is refused, because the name is compared in lower case and
    // the parent's extension is checked after resolving it.
    if (asciiLowerCase(normal.filename().string()) == "project.plv" &&
        lowerCaseExtension(weaklyCanonicalPath(parentOrCurrent(normal))) == ".plvp")
        throwRuntimeError(
            "Select the containing .plvp project package instead of its internal Project.plv file.");
}

void rejectPathInsidePackage(const std::filesystem::path& path)
{
    // Every ancestor is checked, starting with the immediate parent. The destination's own
    // extension is not, so a .plvp destination is allowed.
    std::filesystem::path folder = weaklyCanonicalPath(parentOrCurrent(path));
    // The loop ends at the root. Example: /a/B.plvp/c/X.plv checks /a/B.plvp/c, then /a/B.plvp,
    // and throws there.
    while (!folder.empty() && folder != folder.root_path())
    {
        requireOrThrow(lowerCaseExtension(folder) != ".plvp",
                       "Choose a project beside the existing .plvp package, not inside it.");
        folder = folder.parent_path();
    }
}

void validateExistingPackage(const std::filesystem::path& path)
{
    const std::filesystem::file_status status = followedStatus(path, "status");
    // The followed status must be a folder and the entry itself must not be a link, so a link to a
    // package is refused.
    requireOrThrow(std::filesystem::is_directory(status) && !std::filesystem::is_symlink(entryStatus(path)),
                   unrelatedFolder);
    validatePackageManifest(path / "Project.plv");
}

void validatePackageManifest(const std::filesystem::path& manifestPath)
{
    // Opened with noFollow on the manifest entry itself. A failed open counts as an unrelated
    // folder.
    const platform::UniqueFileDescriptor manifest(platform::openRegularFile(
        manifestPath, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    requireOrThrow(manifest.get() >= 0, unrelatedFolder);

    platform::WindowsFileIdentity identity;
    // Checked on the open descriptor, so the type belongs to the file actually read.
    requireOrThrow(platform::queryDescriptorIdentity(manifest.get(), identity) == 0 &&
                       (identity.type & platform::FileType::mask) == platform::FileType::regular,
                   "The project manifest must be a regular file.");

    std::string head(manifestProbeBytes, '\0');
    ssize_t count = -1;
    // The read is retried only when interrupted, and the bytes of that one read are all that gets
    // parsed.
    do
        count = ::read(manifest.get(), head.data(), head.size());
    while (count < 0 && errno == EINTR);
    requireOrThrow(count >= 1,
                   "The existing package has no readable Quillvane manifest. Choose a new project name.");
    // Trimmed to the bytes read, so the parser sees no padding NULs.
    head.resize(static_cast<std::size_t>(count));

    // Only the header is looked at; the rest of a probe of 128 bytes is cut off anywhere.
    std::istringstream in(head);
    prepareProjectTextInput(in);
    expectKeyword(in, "QUILLVANE_PROJECT");
    const std::int32_t version = readInt32(in);
    // Example: a header version of 15 is refused, so a package written by a newer version is not
    // rewritten.
    requireOrThrow(
        version >= 1 && version <= newestReadableVersion,
        "This package uses an unsupported Quillvane version. Save under a new name to preserve it.");
}

platform::ExclusiveLockFile acquireWindowsSaveLock(const std::filesystem::path& path)
{
    // Example: /a/Song.plv gives /a/.Song.plv.windows-save.lock in the resolved parent. Every save
    // of that name in that folder contends for this one file.
    const std::filesystem::path folder = weaklyCanonicalPath(parentOrCurrent(path));
    const std::filesystem::path lockPath = folder / ("." + path.filename().string() + ".windows-save.lock");
    platform::ExclusiveLockFile lock = platform::openExclusiveLockFile(lockPath);
    requireOrThrow(lock.isHeld(),
                   "Cannot start this save. Another Quillvane window may be saving the same project, or the "
                   "destination is not writable. Wait for that save to finish and try again.");
    // Moved out to the caller, who holds it for the whole save.
    return lock;
}

std::filesystem::path windowsStateDirectory(const std::filesystem::path& path, bool isPackage)
{
    // Example: /a/Song.plvp gives /a/Song.plvp/WindowsState, and /a/Song.plv gives the hidden
    // /a/.Song.plv.windows-state beside it.
    if (isPackage)
        return path / "WindowsState";
    return parentOrCurrent(path) / ("." + path.filename().string() + ".windows-state");
}

} // namespace quillvane
