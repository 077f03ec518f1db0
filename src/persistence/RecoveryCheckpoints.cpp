/*
 * Publishes recovery packages and history checkpoints in a fixed order: stage, prepare, mark
 * ready, publish. stageRecoveryDirectory makes a private owner directory beside the destination,
 * and the writer or copier fills the held item inside it. markRecoveryReady then journals the
 * item's fingerprints, and only renames that never replace anything make it visible.
 * writeFreshRecovery swaps the old package out through the owner directory, while checkpoints
 * publish their retention marker before the package. Each path switches the owner's
 * removeOnRelease so that, while directory syncs are unconfirmed, the journal and prior data
 * outlive the owner.
 */
#include "persistence/RecoveryCheckpoints.h"

#include "persistence/ProjectFileVersion.h"
#include "persistence/PublicationDurabilityError.h"
#include "persistence/RecoveryDurability.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryPackageContents.h"
#include "persistence/RecoveryPackageCopy.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "persistence/SaveConflict.h"
#include "platform/FileOperations.h"
#include "platform/FilePaths.h"
#include "project/packages/LiveRecoveryAudio.h"

#include <cerrno>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using Owner = std::shared_ptr<detail::RecoveryDirectoryOwner>;

void renameWithoutReplacing(const fs::path& from, const fs::path& to)
{
    // A nonzero result means the rename failed, including when `to` already exists, so an entry
    // made there meanwhile becomes an error instead of being overwritten.
    if (platform::renameNoReplace(from, to) != 0)
        throw std::system_error(errno, std::generic_category(), "Publish recovery without replacement");
}

fs::path folderOf(const fs::path& path)
{
    // A bare name such as "Song.plvp" has no parent, so staging and syncs use "." instead of an
    // empty path.
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

bool matches(const RecoveryFingerprint& print, const std::string& text, std::uint64_t bytes) noexcept
{
    return print.text == text && print.bytes == bytes;
}

bool isPackageName(const fs::path& path)
{
    // Only ASCII letters are lowered, so "Song.PLVP" counts as a package. "Song.plvp.bak" does
    // not, because its extension is ".bak".
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".plvp";
}

bool hasTakesOrFolders(const fs::path& entry)
{
    return hasRecordingStateCompanion(entry) || recoveryEntryExists(recoveryWorkspaceStatePath(entry));
}

// "<volume>:<index>" of a version text, and its digest: what survives a rename of the file.
std::string identityPrefix(const std::string& version)
{
    // For "7:42:abc:ff" the second colon is at index 4, which gives "7:42". A text with fewer than
    // two colons comes back whole.
    const auto first = version.find(':');
    return first == std::string::npos ? version : version.substr(0, version.find(':', first + 1));
}

std::string digestOf(const std::string& version)
{
    // For "7:42:abc:ff" this gives "ff". With no colon, npos + 1 wraps to 0 and the whole text is
    // returned.
    return version.substr(version.rfind(':') + 1);
}

bool prepareCheckpoint(const fs::path& destination, const std::function<void(const fs::path&)>& prepare)
{
    // The held and reference names are both the destination's file name, so the prepared item
    // already carries its final name. The owner is released when this returns or throws.
    const fs::path resolved = platform::resolveWindowsPath(destination);
    const std::string name = resolved.filename().string();
    Owner owner = stageRecoveryDirectory(folderOf(resolved), "checkpoint", name, name);
    const fs::path prepared = owner->path / name;
    prepare(prepared);
    markRecoveryReady(*owner, prepared, {});
    return publishRecoveryCheckpoint(prepared, resolved, owner);
}

} // namespace

void writeFreshRecovery(const Song& song, const fs::path& requested, const RecoveryWriter& writer)
{
    const fs::path target = platform::resolveWindowsPath(requested);
    std::error_code error;
    // A target that is neither a package name nor an existing directory skips staging and is
    // written in place. A failing is_directory query counts as "not a directory".
    if (!isPackageName(target) && !fs::is_directory(target, error))
        return writer(song, target);

    // This snapshot is compared again inside the publication, so any change to the target during
    // preparation becomes a SaveConflict.
    const PersistenceService::FileVersion before = inspectProjectFileVersion(target);
    if (before.exists)
    {
        const fs::file_status status = fs::symlink_status(target, error);
        if (error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown)
            throw fs::filesystem_error("symlink_status", target, error);
        // A non-package or a symlink at the target is refused, so the renames below never move a
        // link or a foreign file aside.
        if (!before.package || status.type() == fs::file_type::symlink)
            throw std::runtime_error("The recovery package was replaced by another file.");
        // An existing package with takes or folders that do not load is never replaced.
        if (hasTakesOrFolders(target))
            validateRecoveryPackage(target);
    }

    const fs::path folder = folderOf(target);
    // The held item is always "Recovery.plvp", whatever the target is called. The target's own
    // name is journaled as the reference.
    Owner owner = stageRecoveryDirectory(folder, "recovery", target.filename().string(), "Recovery.plvp");
    const fs::path prepared = owner->path / "Recovery.plvp";
    writer(song, prepared);
    // Pruning comes before markRecoveryReady, so the held fingerprint covers the pruned package
    // that is rechecked at publication.
    pruneRecoveryMedia(prepared);
    const bool preparedState = hasTakesOrFolders(prepared);
    // Work is durable when the new or the old package has takes or folders. Durable work is synced
    // before publication, and its directory is kept on release until the final sync succeeds.
    const bool durable = preparedState || (before.exists && hasTakesOrFolders(target));
    if (preparedState)
        validateRecoveryPackage(prepared);
    // The reference fingerprint is taken only when a package already exists. The publication
    // compares the target against it.
    markRecoveryReady(*owner, prepared, before.exists ? target : fs::path());
    if (durable)
    {
        syncRecoveryTree(prepared);
        syncRecoveryDirectories(owner->path, folder);
        owner->removeOnRelease = false;
    }

    bool visible = false;
    try
    {
        std::exception_ptr deferred;
        const fs::path previous = owner->path / "Previous.plvp";
        auto publish = [&]
        {
            // Both checks run again just before the renames. The target's version must still equal
            // `before`, and the prepared package must still match its fingerprint from the "ready"
            // state.
            if (inspectProjectFileVersion(target) != before)
                throw persistence_detail::SaveConflict();
            if (!matches(fingerprintRecoveryStorage(prepared, true), owner->heldFingerprint,
                         owner->heldBytes))
                throw std::runtime_error("Prepared recovery changed before publication.");
            if (!before.exists)
            {
                // With nothing at the target, one no-replace rename publishes. A file created
                // there meanwhile makes the rename fail instead of being lost.
                renameWithoutReplacing(prepared, target);
                visible = true;
                return;
            }
            if (!matches(fingerprintRecoveryStorage(target, true), owner->referenceFingerprint,
                         owner->referenceBytes))
                throw persistence_detail::SaveConflict();
            // Three renames happen in turn: target to owner/"Previous.plvp", prepared to target,
            // then "Previous.plvp" to the prepared name. This leaves the old package where the
            // owner's release deletes it.
            renameWithoutReplacing(target, previous);
            try
            {
                renameWithoutReplacing(prepared, target);
            }
            catch (const std::exception&)
            {
                // The rollback puts the old package back. If that rename also fails, clearing the
                // path keeps the owner's destructor from deleting the only complete copy.
                if (platform::renameNoReplace(previous, target) != 0)
                {
                    // The previous package must survive the owner's release.
                    const std::string kept = previous.string();
                    owner->path.clear();
                    throw std::runtime_error("Recovery publication was interrupted. The previous complete "
                                             "package is preserved at " +
                                             kept);
                }
                throw;
            }
            visible = true;
            // Once the new package is visible, failures are stored rather than thrown. They
            // surface after retireStoragePreservingLiveAudio returns and so reach the visible
            // branch below.
            try
            {
                notifyRecoveryStage(7);
                renameWithoutReplacing(previous, prepared);
            }
            catch (...)
            {
                deferred = std::current_exception();
            }
        };
        retireStoragePreservingLiveAudio(target, owner, publish, { target, prepared });
        if (deferred)
            std::rethrow_exception(deferred);
        if (durable)
        {
            notifyRecoveryStage(3);
            syncRecoveryDirectories(owner->path, folder);
        }
    }
    catch (const std::exception& failure)
    {
        // Before anything is visible, the staging can be thrown away and the original error passes
        // on. Afterwards, the directory with the old data and journal is kept.
        if (!visible)
        {
            owner->removeOnRelease = true;
            throw;
        }
        owner->removeOnRelease = false;
        throw PublicationDurabilityError("Recovery is visible but its directory publication could not be "
                                         "confirmed. Prior complete data and its "
                                         "journal remain at " +
                                         owner->path.string() + ". " + failure.what());
    }
    // Publication is confirmed, so the directory of durable work, kept until now, may be removed
    // on release.
    if (durable)
        owner->removeOnRelease = true;
    notifyRecoveryStage(5);
    owner->workState = "published";
    try
    {
        writeRecoveryJournal(*owner);
    }
    catch (const std::exception&)
    {
        // The package is published; the directory goes with the release anyway.
    }
}

bool checkpointRecoveryPackage(const fs::path& source, const fs::path& destination)
{
    const fs::path resolved = platform::resolveWindowsPath(source);
    return prepareCheckpoint(destination,
                             [&](const fs::path& prepared) { copyRecoveryPackage(resolved, prepared); });
}

bool checkpointProject(const Song& song, const fs::path& destination, const RecoveryWriter& writer)
{
    return prepareCheckpoint(destination, [&](const fs::path& prepared) { writer(song, prepared); });
}

bool publishRecoveryCheckpoint(const fs::path& prepared, const fs::path& destination, const Owner& owner)
{
    const fs::path marker = historyMarkerPath(destination);
    std::error_code error;
    // A failing existence query throws rather than being read as "absent".
    const bool destinationExists = fs::exists(destination, error);
    if (error)
        throw fs::filesystem_error("exists", destination, error);
    if (destinationExists || recoveryEntryExists(marker))
        throw std::runtime_error("A recovery checkpoint with this name already exists.");

    validateRecoveryPackage(prepared);
    // Music is compared first; the listings, which hash every supplemental file, only on a match.
    const std::string music = readRecoveryMusicalDocument(prepared);
    std::optional<std::map<fs::path, std::string>> listing;
    const fs::path history = folderOf(destination);
    // An entry with the same extension and musical document is compared by supplemental listing,
    // and the prepared package's listing is read at most once. An equal, complete checkpoint
    // returns false, and the staging goes with the owner.
    for (const ManagedHistoryEntry& entry : listManagedHistory(history))
    {
        if (entry.archivePath.extension() != destination.extension() ||
            readRecoveryMusicalDocument(entry.archivePath) != music)
            continue;
        if (!listing)
            listing = listSupplementalFiles(prepared);
        if (listSupplementalFiles(entry.archivePath) == *listing && isCompleteCheckpoint(entry.archivePath))
            return false;
    }

    // Checkpoints with recordings are synced before the marker is written or renamed.
    const bool recordings = hasRecordingStateCompanion(prepared);
    const fs::path preparedFolder = folderOf(prepared);
    if (recordings)
    {
        syncRecoveryTree(prepared);
        syncRecoveryDirectories(preparedFolder, history);
    }
    // The marker is written into the owner directory as ".retention-marker", an entry that
    // adoption accepts. Its version is captured so that a failed publication can recognise it.
    const fs::path written = writeRetentionMarker(fingerprintRecoveryStorage(prepared, true), destination,
                                                  preparedFolder / ".retention-marker");
    const std::string markerVersion = inspectProjectFileVersion(written).projectVersion;
    // The marker is published before the package, so this function never makes a checkpoint
    // visible without its marker.
    renameWithoutReplacing(written, marker);
    notifyRecoveryStage(2);

    try
    {
        publishDirectoryPreservingLiveAudio(prepared,
                                            [&]
                                            {
                                                if (!matches(fingerprintRecoveryStorage(prepared, true),
                                                             owner->heldFingerprint, owner->heldBytes))
                                                    throw std::runtime_error(
                                                        "Prepared checkpoint changed before publication.");
                                                renameWithoutReplacing(prepared, destination);
                                            });
    }
    catch (...)
    {
        // Take back the marker only while it is still the one renamed above.
        const std::string now = inspectProjectFileVersion(marker).projectVersion;
        // The marker is removed only while it still reads as a version with the captured
        // volume:index prefix and digest. A marker another writer put in its place is left alone.
        if (isVersionValue(now) && identityPrefix(now) == identityPrefix(markerVersion) &&
            digestOf(now) == digestOf(markerVersion))
        {
            fs::remove(marker, error);
            if (error)
                throw fs::filesystem_error("remove", marker, error);
        }
        throw;
    }

    if (recordings)
    {
        // The directory is kept while the final sync runs, so a failure leaves the journal for the
        // next start. It becomes removable once the sync succeeds.
        owner->removeOnRelease = false;
        try
        {
            notifyRecoveryStage(3);
            syncRecoveryDirectories(preparedFolder, history);
        }
        catch (const std::exception& failure)
        {
            throw PublicationDurabilityError(
                "The complete checkpoint is visible at " + destination.string() +
                ", but its directory publication could not be confirmed. Its recovery "
                "journal remains at " +
                owner->path.string() + ". " + failure.what());
        }
        owner->removeOnRelease = true;
    }
    notifyRecoveryStage(4);
    return true;
}

} // namespace quillvane::recovery_storage
