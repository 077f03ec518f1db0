/*
 * Implements the companion file primitives on top of the platform layer. Every public entry first
 * passes its path through checkWorkspacePath, which walks the path one element at a time, refusing
 * links and non-directory parents, and then works on the resolved path it returns. Reads compare
 * file identities taken from the path and from the open descriptor, before and after reading, so
 * bytes from a swapped or edited file are refused. Writes stage a file beside the target, rename
 * it over the target and then confirm that the folder still passes the rules. Directory creation
 * syncs the parent after a successful mkdir.
 */
#include "document/folders/WorkspaceCompanion.h"

#include "document/folders/TrackFolderError.h"
#include "document/recordings/RecordingFileDigest.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/FilePaths.h"
#include "platform/UniqueFileDescriptor.h"
#include "platform/UniqueNames.h"
#include "platform/WindowsFileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <system_error>

namespace quillvane::companion
{
namespace
{

// Every refusal in this file raises TrackFolderError; only a failed look inside checkWorkspacePath
// raises std::system_error instead.
[[noreturn]] void fail(const char* message)
{
    throw TrackFolderError(message);
}

// Keeps only the type bits of the identity, so comparisons with FileType values ignore whatever
// else shares the field.
std::uint32_t typeOf(const platform::WindowsFileIdentity& identity) noexcept
{
    return identity.type & platform::FileType::mask;
}

// Makes a new directory entry durable.
bool syncDirectory(const std::filesystem::path& directory) noexcept
{
    // O_NOFOLLOW refuses a link at the final element and O_DIRECTORY refuses anything but a
    // folder; either refusal reports false.
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    // The descriptor is closed whatever fsync returned; only the fsync result decides the return
    // value.
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

} // namespace

std::filesystem::path checkWorkspacePath(const std::filesystem::path& path)
{
    // Both checks run on the path as given, because lexically_normal would fold ".." away and a
    // later test could not see it.
    if (!path.is_absolute())
        fail("Workspace companion requires an absolute project path.");
    for (const auto& element : path)
    {
        if (element == "..")
            fail("Workspace path cannot traverse its parent.");
    }
    std::filesystem::path resolved = platform::resolveWindowsPath(path.lexically_normal());
    // A trailing separator leaves an empty filename, so "/p/Song.plvp/" becomes "/p/Song.plvp" and
    // filename and parent_path work on the real last element.
    if (!resolved.has_filename() && resolved.has_relative_path())
        resolved = resolved.parent_path();

    const std::filesystem::path relative = resolved.relative_path();
    std::filesystem::path prefix = resolved.root_path();
    // remaining counts the elements after the current one: for /a/b/c it is 2 at a, 1 at b and 0
    // at c, so only c may be something other than a directory.
    auto remaining = std::distance(relative.begin(), relative.end());
    for (const auto& element : relative)
    {
        --remaining;
        prefix /= element;
        platform::WindowsFileIdentity identity;
        // Each growing prefix is looked at in turn; a link reported for any of them, the last
        // included, is refused.
        if (platform::queryPathIdentity(prefix, identity) != 0)
        {
            // A missing element stops the walk without error, since nothing below it can exist
            // yet.
            if (errno == ENOENT)
                break;
            throw std::system_error(errno, std::generic_category(), "Inspect workspace companion path");
        }
        if (typeOf(identity) == platform::FileType::link)
            fail("Workspace companion cannot use redirected paths.");
        if (remaining > 0 && typeOf(identity) != platform::FileType::directory)
            fail("Workspace companion parent is not a directory.");
    }
    // Callers act on this resolved, normalised path rather than on their argument.
    return resolved;
}

std::optional<std::string> inspectWorkspaceCompanion(const std::filesystem::path& path,
                                                     const RecordingStorageOptions& options)
{
    const auto resolved = checkWorkspacePath(path);
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(resolved, identity) != 0)
    {
        // Only absence yields none; any other failed look, or a non-regular thing such as a
        // directory at the path, is refused rather than treated as missing.
        if (errno == ENOENT)
            return std::nullopt;
        fail("Cannot inspect workspace companion.");
    }
    if (typeOf(identity) != platform::FileType::regular)
        fail("Workspace companion must be a regular file.");
    // The digest is bounded by maxCompanionBytes, the same limit that readWorkspaceCompanion
    // enforces.
    return recordingFileDigest(resolved, maxCompanionBytes, options);
}

std::string readWorkspaceCompanion(const std::filesystem::path& path)
{
    const auto resolved = checkWorkspacePath(path);
    // before is the reference version: its size fixes how many bytes are read, and every later
    // identity must match it.
    platform::WindowsFileIdentity before;
    if (platform::queryPathIdentity(resolved, before) != 0)
        fail("Cannot inspect workspace companion.");
    if (typeOf(before) != platform::FileType::regular)
        fail("Workspace companion must be a regular file.");
    // A negative size is refused as well as an oversized one, so the cast to size_t below stays in
    // range.
    if (before.size < 0 || static_cast<std::uint64_t>(before.size) > maxCompanionBytes)
        fail("Workspace companion exceeds its size limit.");

    const platform::UniqueFileDescriptor file(
        platform::openRegularFile(resolved, platform::OpenFlag::readOnly | platform::OpenFlag::noFollow, 0));
    platform::WindowsFileIdentity opened;
    if (file.get() < 0 || platform::queryDescriptorIdentity(file.get(), opened) != 0)
        fail("Workspace companion changed before opening.");
    if (typeOf(opened) != platform::FileType::regular)
        fail("Workspace companion must be a regular file.");
    if (!platform::sameFileVersion(opened, before))
        fail("Workspace companion changed before opening.");

    std::string bytes(static_cast<std::size_t>(before.size), '\0');
    if (platform::readFully(file.get(), bytes.data(), bytes.size()) !=
        static_cast<std::int64_t>(bytes.size()))
        fail("Workspace companion ended while reading.");
    // After exactly before.size bytes, one more read must return nothing, so a file that grew
    // since the look is refused instead of silently cut short.
    char extra = 0;
    if (platform::readFully(file.get(), &extra, 1) != 0)
        fail("Workspace companion changed while reading.");

    platform::WindowsFileIdentity afterOpen;
    platform::WindowsFileIdentity afterPath;
    // Identities are taken again from both sides: the descriptor shows an edit of the opened file,
    // and the path shows a different file renamed into place during the read.
    if (platform::queryDescriptorIdentity(file.get(), afterOpen) != 0 ||
        platform::queryPathIdentity(resolved, afterPath) != 0)
        fail("Workspace companion changed while reading.");
    if (typeOf(afterOpen) != platform::FileType::regular || typeOf(afterPath) != platform::FileType::regular)
        fail("Workspace companion must be a regular file.");
    if (!platform::sameFileVersion(afterOpen, before) || !platform::sameFileVersion(afterPath, before))
        fail("Workspace companion changed while reading.");
    return bytes;
}

void publishWorkspaceCompanion(const std::filesystem::path& target, std::string_view bytes)
{
    const auto resolved = checkWorkspacePath(target);
    // The staging file sits in the target's own folder so the rename stays within one directory,
    // and its name has the form isLeftOverStaging recognises; staging.data() is passed writable
    // and the same string later names the file for rename and delete.
    std::string staging = (resolved.parent_path() / ".folders-stage-XXXXXX").string();
    platform::UniqueFileDescriptor file(platform::makeUniqueFile(staging.data()));
    if (file.get() < 0)
        fail("Cannot stage workspace companion.");

    // Set once the rename succeeds; from then on the staging name no longer holds the staged
    // bytes, so the cleanup must not delete it.
    bool renamed = false;
    try
    {
        if (platform::writeFully(file.get(), bytes.data(), bytes.size()) != 0)
            fail("Cannot write workspace companion; check free space.");
        if (::fsync(file.get()) != 0)
            fail("Cannot synchronize workspace companion.");
        // Closing explicitly lets a failed close be reported before the file is published.
        if (file.close() != 0)
            fail("Cannot close workspace companion.");
        (void)checkWorkspacePath(target);
        // The path rules were checked again on the line above because a link could have been
        // placed on the way while the bytes were written; renameReplacing then swaps in the new
        // file in one step.
        if (platform::renameReplacing(staging, resolved) != 0)
            fail("Cannot publish workspace companion.");
        renamed = true;
        // If this check throws, the new file is already published and the staging name is left
        // alone.
        requirePublicationDirectory(resolved.parent_path());
    }
    catch (...)
    {
        // Before the rename, every failure removes the staging file; the delete result is ignored
        // so the original exception is the one that propagates.
        if (!renamed)
            (void)platform::deleteFile(staging);
        throw;
    }
}

void ensureWorkspaceCompanionDirectory(const std::filesystem::path& folder)
{
    const auto resolved = checkWorkspacePath(folder);
    // Mode 0700 keeps the folder private to the user; only a newly made folder needs its parent
    // synced so that the new entry survives a crash.
    if (::mkdir(resolved.c_str(), 0700) == 0)
    {
        if (!syncDirectory(resolved.parent_path()))
            fail("Cannot create workspace companion directory.");
    }
    else if (errno != EEXIST)
    {
        // EEXIST is accepted because whatever is already there is checked below; any other mkdir
        // failure is refused.
        fail("Cannot create workspace companion directory.");
    }
    platform::WindowsFileIdentity identity;
    // Whether made or found, the path must now be a directory, so an existing regular file of that
    // name is refused.
    if (platform::queryPathIdentity(resolved, identity) != 0 ||
        typeOf(identity) != platform::FileType::directory)
        fail("Workspace companion directory is unavailable.");
    requirePublicationDirectory(resolved.parent_path());
}

void requirePublicationDirectory(const std::filesystem::path& folder)
{
    // A missing folder and a non-directory give the same refusal; the path rules run first and may
    // raise their own texts.
    const auto resolved = checkWorkspacePath(folder);
    platform::WindowsFileIdentity identity;
    if (platform::queryPathIdentity(resolved, identity) != 0 ||
        typeOf(identity) != platform::FileType::directory)
        fail("Workspace publication directory is unavailable.");
}

} // namespace quillvane::companion
