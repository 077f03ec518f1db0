/*
 * Carries out a project save. The public entry checks and resolves the destination, takes its save
 * lock and builds the compatible song. It then picks one of three ways: a plain file, an existing
 * package rewritten in place, or a new package staged beside the destination and renamed into
 * place. writeWindowsDocument writes both texts of one destination: the version 13 manifest, and
 * the version 14 state document named by the manifest's digest. It replaces the state first and
 * the manifest last, and puts the old state back when the manifest cannot be replaced.
 */
#include "project/packages/ProjectPackageWriter.h"

#include "platform/ExclusiveLockFile.h"
#include "platform/FileOperations.h"
#include "platform/RemoveTree.h"
#include "platform/UniqueNames.h"
#include "platform/WindowsFileIdentity.h"
#include "project/packages/FileStatusQueries.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaInventory.h"
#include "project/packages/ProjectPaths.h"
#include "project/packages/RuntimeErrors.h"
#include "project/packages/WholeFileIo.h"
#include "project/packages/WindowsStateFiles.h"
#include "project/serialization/CompatibleSong.h"
#include "project/serialization/ProjectText.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr std::uint64_t projectTextLimit = 134'217'728; // 128 MiB

// Writes both texts of one destination already known to be usable. The callbacks run inside the
// last replacement: of the manifest when it changes, else of the state document.
WindowsProjectWriteReceipt writeWindowsDocument(const Song& song, const Song& compatibleSong,
                                                const fs::path& destination, bool package,
                                                const BeforeProjectPublish& beforePublish,
                                                const ProjectReceiptHandler& onReceipt)
{
    // Taken before any file of this save is written. It is handed to the pruning at the end,
    // together with the new and previous manifest digests.
    const fs::file_time_type saveStart = saveStartTime();
    const fs::path manifestPath = package ? destination / "Project.plv" : destination;

    // For a package this stores each asset's media in it.
    const std::string compatibleText =
        writeProjectText(compatibleSong, package ? destination : fs::path(), nullptr, 13);
    const std::string manifestDigest = io_detail::textDigest(compatibleText);
    std::string previousDigest;
    // The previous digest decides below whether the manifest is rewritten at all. With no manifest
    // on disk it keeps its default value.
    if (fs::exists(followedStatus(manifestPath, "exists")))
        previousDigest = io_detail::textDigest(readWholeFile(manifestPath, projectTextLimit));

    const ProjectMediaNameMap mediaNames = packageMediaNames(song);
    // The full text names media by the package's content names. packageMediaNames computes them
    // from the song whether or not the destination is a package.
    const std::string fullText = writeProjectText(song, fs::path(), nullptr, 14, &mediaNames);
    const WindowsProjectWriteReceipt receipt { package, manifestDigest, io_detail::textDigest(fullText) };

    const fs::path stateFolder = windowsStateDirectory(destination, package);
    requireWindowsStateDirectory(stateFolder, true);
    // Example: a manifest digest abc gives the state file abc.plvw inside the state folder. A
    // later save that produces the same manifest text targets that same file again.
    const fs::path statePath = stateFolder / (manifestDigest + ".plvw");
    // The entry itself is checked, without following a link, before anything is written under this
    // name.
    requireOrThrow(!fs::is_symlink(entryStatus(statePath)),
                   "Windows project state cannot redirect outside the project.");

    // Passed as the beforeReplace hook of each replacement in the state folder, so the check runs
    // just before that file's rename.
    const auto requireStateFolder = [&] { requireWindowsStateDirectory(stateFolder, false); };
    // Runs inside the final replacement, after the temporary file is flushed and closed and before
    // its rename. It checks the folder, calls the caller's hook, checks the folder again, then
    // hands over the receipt.
    const auto publishHook = [&]
    {
        requireStateFolder();
        if (beforePublish)
            beforePublish();
        requireStateFolder();
        if (onReceipt)
            onReceipt(receipt, destination);
    };

    // An equal digest means the manifest text is unchanged. Only the state document is replaced,
    // and the callbacks run inside that single replacement.
    if (previousDigest == manifestDigest)
    {
        // The manifest would not change: it is left untouched.
        writeFileAtomically(statePath, fullText, projectTextLimit, publishHook);
    }
    else
    {
        // A state file under the new digest may already exist from an earlier save of this same
        // manifest. Its text is kept so a failed save can write it back.
        std::optional<std::string> previousState;
        platform::WindowsFileIdentity identity;
        // Zero means something is there. ENOENT means there is no earlier state. Any other failure
        // stops the save before a file has changed.
        if (platform::queryPathIdentity(statePath, identity) == 0)
            previousState = readWindowsStateDocument(statePath);
        else if (errno != ENOENT)
            throwRuntimeError("Cannot inspect the existing Windows project state.");

        // In this branch the digests differ, so the old manifest's own state document, under the
        // old digest, is not touched by this write.
        writeFileAtomically(statePath, fullText, projectTextLimit, requireStateFolder);
        try
        {
            // Once this rename happens, the new manifest and its state document are both in place.
            writeFileAtomically(manifestPath, compatibleText, projectTextLimit, publishHook);
        }
        catch (...)
        {
            // The old manifest stands: its document must read exactly as before.
            const std::exception_ptr failure = std::current_exception();
            try
            {
                // Example: with no earlier abc.plvw, the new one is deleted. With one, its saved
                // text is written back through the same atomic path.
                requireStateFolder();
                if (previousState.has_value())
                    writeFileAtomically(statePath, *previousState, projectTextLimit, requireStateFolder);
                else
                    (void)fs::remove(statePath);
            }
            catch (const std::exception& restoration)
            {
                // When the undo fails, only this message reaches the caller, and the manifest's
                // original failure is dropped.
                throwRuntimeError(
                    std::string("The save failed and its pending Windows row state could not be "
                                "removed or restored: ") +
                    restoration.what() +
                    " Keep the original project copy and choose a different save location.");
            }
            // Otherwise the caller sees the manifest's own failure unchanged.
            std::rethrow_exception(failure);
        }
    }

    // Reached only after a successful save, since any throw above skips it.
    pruneWindowsStateDocuments(stateFolder, manifestDigest, previousDigest, saveStart);
    return receipt;
}

WindowsProjectWriteReceipt writeNewPackage(const Song& song, const Song& compatibleSong,
                                           const fs::path& destination,
                                           const BeforeProjectPublish& beforePublish,
                                           const ProjectReceiptHandler& onReceipt)
{
    // The parent must already be a folder. No missing folders are created for a package.
    const fs::path parent = parentOrCurrent(destination);
    requireOrThrow(fs::is_directory(followedStatus(parent, "status")),
                   "The project destination folder does not exist.");
    // The staging folder sits in the destination's own folder and is named from it, e.g.
    // Song.plvp.save- followed by a template. staging is passed as a writable buffer and then used
    // as the created folder's path.
    std::string staging = (parent / (destination.filename().string() + ".save-XXXXXX")).string();
    requireOrThrow(platform::makeUniqueDirectory(staging.data()) != nullptr,
                   "Cannot create the project package. Check free space and permissions.");

    try
    {
        // Written with empty callbacks, so the caller's hooks run only once, below, after the
        // whole package is complete.
        const WindowsProjectWriteReceipt receipt = writeWindowsDocument(
            song, compatibleSong, staging, true, BeforeProjectPublish(), ProjectReceiptHandler());
        if (beforePublish)
            beforePublish();
        if (onReceipt)
            onReceipt(receipt, staging);
        // Fails if something took the destination's name after the checks in writeProjectPackage.
        // Nothing existing is replaced.
        publishProjectWithoutReplacing(staging, destination);
        return receipt;
    }
    catch (...)
    {
        (void)platform::removeDirectoryTree(staging);
        // Any failure, including one from the callbacks, removes the staging folder and rethrows
        // the exception as it was.
        throw;
    }
}

} // namespace

WindowsProjectWriteReceipt writeProjectPackage(const Song& song, const fs::path& destination,
                                               const BeforeProjectPublish& beforePublish,
                                               const ProjectReceiptHandler& onReceipt)
{
    // The name rules first, so a name with a NUL byte gets its own message.
    validateProjectPathName(destination);
    // Only the resolved form is used from here on, so the later checks and the lock all see one
    // spelling.
    const fs::path path = resolveProjectPath(destination);
    rejectPathInsidePackage(path);

    // Held until this function ends, however it ends.
    const platform::ExclusiveLockFile lock = acquireWindowsSaveLock(path);
    // Converted once, after the lock is held, and passed to whichever branch below does the
    // writing.
    const Song compatibleSong = makeCompatibleSong(song);

    // Example: Song.plv that is not a folder becomes a plain file. Old, an existing folder without
    // the extension, and New.plvp both go on as packages.
    if (lowerCaseExtension(path) != ".plvp" && !fs::is_directory(followedStatus(path, "status")))
        return writeWindowsDocument(song, compatibleSong, path, false, beforePublish, onReceipt);

    requireOrThrow(!fs::is_symlink(entryStatus(path)), "A project package cannot be a symbolic link.");
    // An existing folder is rewritten in place only after its manifest shows it is a project
    // package of a readable version.
    if (fs::exists(followedStatus(path, "exists")))
    {
        validateExistingPackage(path);
        return writeWindowsDocument(song, compatibleSong, path, true, beforePublish, onReceipt);
    }
    // Nothing is there, so a new package is staged and moved into place.
    return writeNewPackage(song, compatibleSong, path, beforePublish, onReceipt);
}

void saveProjectPackage(const Song& song, const fs::path& destination)
{
    (void)writeProjectPackage(song, destination);
}

std::string writeManifestOnlyPackage(const Song& song, const fs::path& destination)
{
    validateProjectPathName(destination);
    const fs::path path = resolveProjectPath(destination);
    rejectPathInsidePackage(path);
    const Song compatibleSong = makeCompatibleSong(song);
    // mkdir fails on an existing entry, so this never writes into a folder that was already there.
    // Mode 0700 keeps it to the owner.
    requireOrThrow(::mkdir(path.c_str(), 0700) == 0,
                   "Cannot create the project package. Check free space and permissions.");
    // For a package this stores each asset's media in it.
    const std::string text = writeProjectText(compatibleSong, path, nullptr, 13);
    // Written without a hook. The returned digest is of the same text written here.
    writeFileAtomically(path / "Project.plv", text, projectTextLimit);
    return io_detail::textDigest(text);
}

ProjectMediaNameMap packageMediaNames(const Song& song)
{
    ProjectMediaNameMap names;
    for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
        names.emplace(id, io_detail::audioMediaDigest(*asset) + ".pcm");
    return names;
}

void publishProjectWithoutReplacing(const fs::path& stagingFolder, const fs::path& destination)
{
    // The errno of the failed rename goes into the filesystem_error, along with both paths.
    if (platform::renameNoReplace(stagingFolder, destination) != 0)
        throw fs::filesystem_error("Publish project without replacing an existing destination", stagingFolder,
                                   destination, std::error_code(errno, std::generic_category()));
}

} // namespace quillvane
