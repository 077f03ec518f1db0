/*
 * Keeps "Project History" within its checkpoint and byte limits, admits confirmed recording
 * publications under a history marker, and measures what recovery storage holds.
 * enforceRecoveryLimits lists the managed checkpoints, retires the oldest through retire, then
 * tallies the remaining entries and passes the private recovery directories to
 * countLeftoverRecoveryStorage. Before anything is moved, each retirement or admission compares a
 * fresh storage fingerprint with the one recorded earlier, and every move goes through
 * renameWithoutReplacing. The work happens inside a staged private directory held by an Owner.
 * Resetting the Owner releases that directory, and clearing removeOnRelease first leaves it in
 * place, with its journal, for the next start.
 */
#include "persistence/RecoveryRetention.h"

#include "persistence/ProjectFileVersion.h"
#include "persistence/PublicationDurabilityError.h"
#include "persistence/RecoveryDirectoryOwner.h"
#include "persistence/RecoveryDurability.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryObserver.h"
#include "persistence/RecoveryPackageContents.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "persistence/SaveConflict.h"
#include "platform/FileOperations.h"
#include "platform/FilePaths.h"
#include "project/packages/LiveRecoveryAudio.h"
#include "recording/RecordingStateLoad.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <stdexcept>
#include <system_error>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using Owner = std::shared_ptr<detail::RecoveryDirectoryOwner>;

// Every private recovery directory name starts with this. Because it begins with a dot,
// enforceRecoveryLimits also leaves these directories out of its "other entries" tally, since it
// skips dot names.
constexpr std::string_view privatePrefix = ".quillvane-recovery-";

// Equal only when both the hash text and the byte total agree. A change in either means the
// storage changed after it was recorded.
bool sameFingerprint(const RecoveryFingerprint& a, const std::string& text, std::uint64_t bytes) noexcept
{
    return a.text == text && a.bytes == bytes;
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to)
{
    // A non-zero return leaves errno describing the failure, and that becomes the system_error
    // code. An existing destination makes the move fail instead of being overwritten.
    if (platform::renameNoReplace(from, to) != 0)
        throw std::system_error(errno, std::generic_category(), "Publish recovery without replacement");
}

// Strictly greater: with maxCheckpoints 3, three checkpoints are within limits and four are above.
bool aboveLimits(std::uint64_t count, std::uint64_t bytes, const PersistenceService::HistoryLimits& limits)
{
    return count > limits.maxCheckpoints || bytes > limits.maxBytes;
}

// Whether every element of `archive` leads `open`: the open project is the checkpoint or lies
// inside it.
bool holdsOpenProject(const fs::path& archive, const fs::path& open)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(archive, error);
    if (error)
        throw fs::filesystem_error("weakly_canonical", archive, error);
    // Steps through `open` alongside the canonical archive. If `open` runs out first, the archive
    // path is longer and cannot contain it. Example: for archive "/h/a", open "/h/a/Project.plv"
    // gives true, while open "/h/b" fails at the third element.
    auto inside = open.begin();
    for (const fs::path& element : canonical)
    {
        if (inside == open.end() || *inside != element)
            return false;
        ++inside;
    }
    return true;
}

bool isFolder(const fs::path& path)
{
    // recoveryEntryStatus does not follow links, so a link to a folder reports symlink and does
    // not count as a folder here.
    return recoveryEntryStatus(path).type() == fs::file_type::directory;
}

// Moves one checkpoint into a private "retirement" directory that is then deleted with it. Where
// either checkpoint holds takes, the newest is made durable first and the directory stays with
// its "ready" journal until the move itself is durable, so an interruption can be finished.
void retire(const fs::path& history, const ManagedHistoryEntry& oldest, const ManagedHistoryEntry& newest,
            std::uint64_t& count, std::uint64_t& bytes, std::string& statusText, Owner& owner)
{
    // A changed oldest checkpoint is left alone without status text. count and bytes stay as they
    // are, so the caller's loop moves on to the next oldest.
    if (!sameFingerprint(fingerprintRecoveryStorage(oldest.archivePath, oldest.rootDigest),
                         oldest.fingerprintText, oldest.bytes))
        return;
    // Both checkpoints must be complete and the newest must also be unchanged. Otherwise nothing
    // moves, and the status text says why.
    if (!sameFingerprint(fingerprintRecoveryStorage(newest.archivePath, newest.rootDigest),
                         newest.fingerprintText, newest.bytes) ||
        !isCompleteCheckpoint(newest.archivePath) || !isCompleteCheckpoint(oldest.archivePath))
    {
        statusText = "Changed or incomplete recording history was preserved for review.";
        return;
    }
    const bool keep =
        hasRecordingStateCompanion(newest.archivePath) || hasRecordingStateCompanion(oldest.archivePath);
    if (keep)
    {
        // Flushing the newest tree and the history folder before staging puts the checkpoint that
        // stays on disk before the older one starts moving.
        syncRecoveryTree(newest.archivePath);
        syncRecoveryEntry(history, true);
    }
    owner = stageRecoveryDirectory(history, "retirement", newest.archivePath.filename().string(),
                                   oldest.archivePath.filename().string());
    markRecoveryReady(*owner, oldest.archivePath, newest.archivePath);
    if (keep)
        owner->removeOnRelease = false;
    // The oldest checkpoint keeps its own name inside the retirement directory.
    const fs::path retired = owner->path / oldest.archivePath.filename();
    retireStoragePreservingLiveAudio(
        oldest.archivePath, owner,
        [&]
        {
            // Fingerprints again inside the move itself. A change made after the first check
            // aborts with an exception, which the caller turns into status text.
            if (!sameFingerprint(fingerprintRecoveryStorage(oldest.archivePath, oldest.rootDigest),
                                 oldest.fingerprintText, oldest.bytes))
                throw std::runtime_error("Recovery history changed before retirement.");
            renameWithoutReplacing(oldest.archivePath, retired);
        },
        { oldest.archivePath });
    if (keep)
    {
        // Only after both directories involved in the move are flushed may the owner delete on
        // release. An interruption before this point keeps the journal.
        syncRecoveryDirectories(owner->path, history);
        owner->removeOnRelease = true;
    }
    notifyRecoveryStage(6);
    // The counters drop only after a completed move, so the caller's limit check sees the history
    // as it now stands.
    count -= 1;
    bytes -= oldest.bytes;
    std::error_code error;
    // A marker left behind does not undo the retirement; it is only reported.
    fs::remove(oldest.markerPath, error);
    if (error)
        statusText = "An obsolete history marker could not be removed; its checkpoint was retired safely.";
    owner.reset();
}

// The version of a recording publication's destination must still be the one it published.
void checkReceipt(const fs::path& archive, const RecordingProjectPublication& publication)
{
    const PersistenceService::FileVersion version = inspectProjectFileVersion(archive);
    // Every digest must match, and a missing project digest counts as a change. Any difference
    // raises SaveConflict.
    if (!version.projectSha256 || *version.projectSha256 != publication.projectSha256 ||
        version.indexSha256 != publication.indexSha256 ||
        version.windowsStateSha256 != publication.windowsStateSha256 ||
        version.foldersSha256 != publication.foldersSha256)
        throw persistence_detail::SaveConflict();
}

void checkStable(const fs::path& archive, const RecoveryFingerprint& admitted,
                 const RecordingProjectPublication& publication)
{
    // Fingerprints with the root digest, so the project document's version is compared as well as
    // the tree's metadata.
    if (!sameFingerprint(fingerprintRecoveryStorage(archive, true), admitted.text, admitted.bytes))
        throw persistence_detail::SaveConflict();
    checkReceipt(archive, publication);
}

bool isRecordingCandidate(const RecordingProjectPublication& publication, const fs::path& archive)
{
    const std::string name = archive.filename().string();
    const fs::path folder = archive.parent_path();
    // Optional digests must agree with the publication flags. The folders digest must be present
    // exactly when folders were published. The index digest must be present exactly when the
    // recording was published and exactly when a recording state is present. Example:
    // recordingPublished true with no indexSha256 is refused.
    return publication.confirmed && publication.projectPublished && !publication.projectSha256.empty() &&
           publication.foldersSha256.has_value() == publication.foldersPublished &&
           publication.indexSha256.has_value() == publication.recordingPublished &&
           publication.indexSha256.has_value() == publication.state.has_value() &&
           name.ends_with("-project.plvp") && folder.filename() == "Project History" && isFolder(folder) &&
           isFolder(archive);
}

template <typename Visit>
void forEachEntry(const fs::path& folder, Visit&& visit)
{
    std::error_code error;
    // Error codes keep a listing failure from throwing in the middle of a visit.
    fs::directory_iterator listing(folder, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", folder, error);
    // An increment error ends the loop, and the check after it turns that error into a
    // filesystem_error, just as a failed open is.
    for (; listing != fs::directory_iterator(); listing.increment(error))
    {
        if (error)
            break;
        visit(listing->path());
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", folder, error);
}

} // namespace

PersistenceService::RecoveryStorageStatus enforceRecoveryLimits(const fs::path& history,
                                                                PersistenceService::HistoryLimits limits,
                                                                const std::optional<fs::path>& openProject)
{
    const std::vector<ManagedHistoryEntry> entries = listManagedHistory(history);
    std::uint64_t count = entries.size();
    std::uint64_t bytes = 0;
    for (const ManagedHistoryEntry& entry : entries)
        bytes += entry.bytes;
    std::string statusText;
    std::optional<fs::path> open;
    if (openProject)
    {
        std::error_code error;
        open = fs::weakly_canonical(*openProject, error);
        if (error)
            throw fs::filesystem_error("weakly_canonical", *openProject, error);
    }

    bool attempted = false;
    // The condition k + 1 < size keeps the last listed entry, used as the newest, out of reach,
    // and the loop stops once the limits are met. Example: with five entries and maxCheckpoints 3,
    // the first two are retired if both succeed. An entry that is skipped, or left unmoved by
    // retire, lets the loop try the next one.
    for (std::size_t k = 0; k + 1 < entries.size() && aboveLimits(count, bytes, limits); ++k)
    {
        const ManagedHistoryEntry& oldest = entries[k];
        Owner owner;
        try
        {
            // The checkpoint of the open project is skipped without setting attempted, so it alone
            // never forces a re-listing.
            if (open && holdsOpenProject(oldest.archivePath, *open))
                continue;
            attempted = true;
            retire(history, oldest, entries.back(), count, bytes, statusText, owner);
        }
        catch (const std::exception& error)
        {
            // A failure ends only this retirement. Later text replaces earlier text, so only the
            // last message survives.
            statusText = std::string("Some automatic checkpoints could not be retired: ") + error.what();
            // Releasing here keeps or removes the staged directory according to removeOnRelease as
            // the failure left it.
            owner.reset();
        }
    }

    PersistenceService::RecoveryStorageStatus status;
    status.checkpoints = count;
    status.checkpointBytes = bytes;
    status.overLimit = aboveLimits(count, bytes, limits);
    status.statusText = statusText;
    if (status.overLimit)
    {
        if (status.statusText.empty())
            status.statusText =
                "Recovery history exceeds its limit because the newest complete checkpoint or an "
                "open project is retained.";
        else
            status.statusText += " Recovery history remains above its configured limit.";
    }

    // What is managed now: the listing above unless a retirement may have changed it since.
    std::set<fs::path> managed;
    // Re-lists only when a retirement was tried, because only then can entries have gone.
    for (const ManagedHistoryEntry& entry : attempted ? listManagedHistory(history) : entries)
        managed.insert(entry.archivePath);
    if (isFolder(history))
    {
        forEachEntry(history,
                     [&](const fs::path& path)
                     {
                         const std::string name = path.filename().string();
                         // Skips dot names, among them private recovery directories, and managed
                         // checkpoints. Whatever is left counts as an other entry.
                         if ((!name.empty() && name.front() == '.') || managed.contains(path))
                             return;
                         status.otherEntries += 1;
                         try
                         {
                             // Measured without the root digest, since only the byte total is
                             // used. On failure the entry is still counted, with no bytes, and a
                             // sentence is appended each time.
                             status.otherBytes += fingerprintRecoveryStorage(path, false).bytes;
                         }
                         catch (const std::exception&)
                         {
                             status.statusText +=
                                 " Some existing history could not be measured; it was preserved.";
                         }
                     });
    }
    countLeftoverRecoveryStorage(history, status);
    return status;
}

bool retainRecordingCandidate(const RecordingProjectPublication& publication)
{
    const fs::path archive = platform::resolveWindowsPath(publication.path);
    const fs::path folder = archive.parent_path();
    // The shape checks run before anything is hashed or loaded.
    if (!isRecordingCandidate(publication, archive))
        throw std::runtime_error(
            "Only a confirmed recording candidate in Project History can enter automatic retention.");
    checkReceipt(archive, publication);
    // This admitted fingerprint is the reference for every later checkStable call.
    const RecoveryFingerprint admitted = fingerprintRecoveryStorage(archive, true);
    validateRecoveryPackage(archive);
    if (publication.state)
    {
        std::error_code error;
        const fs::path canonical = fs::canonical(folder, error);
        if (error)
            throw fs::filesystem_error("canonical", folder, error);
        // Loads the state through the canonical folder. A load failure, or a state that differs
        // from the published one, is a conflict.
        const RecordingStateLoad load = loadRecordingState(canonical / archive.filename(), {});
        if (load.status != RecordingStateLoadStatus::loaded || !load.state ||
            *load.state != *publication.state)
            throw persistence_detail::SaveConflict();
    }
    // Checks again after validation and loading, so a change made during them raises SaveConflict.
    checkStable(archive, admitted, publication);

    const fs::path marker = historyMarkerPath(archive);
    const fs::file_type markerType = recoveryEntryStatus(marker).type();
    // Only an absent marker is published. Anything else, even a link, goes to the identity check
    // below.
    if (markerType == fs::file_type::none || markerType == fs::file_type::not_found)
    {
        // The archive is flushed before the marker is prepared, so a durable marker always follows
        // durable contents.
        syncRecoveryTree(archive);
        const std::string name = archive.filename().string();
        Owner owner = stageRecoveryDirectory(folder, "checkpoint", name, name);
        const fs::path prepared = writeRetentionMarker(admitted, archive, owner->path / ".retention-marker");
        notifyRecoveryStage(1);
        // Checked again just before publishing. renameWithoutReplacing fails if a marker appeared
        // in the meantime.
        checkStable(archive, admitted, publication);
        renameWithoutReplacing(prepared, marker);
        try
        {
            notifyRecoveryStage(2);
            notifyRecoveryStage(3);
            syncRecoveryEntry(owner->path, true);
            // When the private directory is the history folder itself, it is flushed only once.
            if (folder != owner->path)
                syncRecoveryEntry(folder, true);
        }
        catch (const std::exception& error)
        {
            // The marker is visible but maybe not durable: the journal stays for the next start.
            owner->removeOnRelease = false;
            throw PublicationDurabilityError(
                std::string(
                    "The recording archive is unchanged and its history marker is visible, but marker "
                    "publication could not be confirmed. ") +
                error.what());
        }
        // A change found now still raises SaveConflict, even though the marker stays published.
        checkStable(archive, admitted, publication);
        owner.reset();
        return true;
    }
    // An existing marker yields false only if the listing finds this archive with the admitted
    // fingerprint.
    for (const ManagedHistoryEntry& entry : listManagedHistory(folder))
        if (entry.archivePath == archive && sameFingerprint(admitted, entry.fingerprintText, entry.bytes))
            return false;
    throw std::runtime_error(
        "The recording history marker changed or is unknown; the archive was preserved.");
}

std::vector<fs::path> listPrivateRecoveryDirectories(const fs::path& folder)
{
    std::vector<fs::path> found;
    // Example: "Project History" on its own has no parent path, so "." is searched instead.
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    for (const fs::path& place : { parent, folder })
    {
        // A missing folder, or one that is a link, is skipped.
        if (!isFolder(place))
            continue;
        forEachEntry(place,
                     [&](const fs::path& path)
                     {
                         if (path.filename().string().starts_with(privatePrefix))
                             found.push_back(path);
                     });
    }
    return found;
}

void countLeftoverRecoveryStorage(const fs::path& history, PersistenceService::RecoveryStorageStatus& status)
{
    for (const fs::path& directory : listPrivateRecoveryDirectories(history))
    {
        try
        {
            // adoptRecoveryDirectory sets busy when another writer holds the lease.
            bool busy = false;
            (void)adoptRecoveryDirectory(directory, busy); // released at once, keeping the directory
            const std::uint64_t bytes = fingerprintRecoveryStorage(directory, false).bytes;
            if (busy)
            {
                status.busyDirectories += 1;
                status.busyBytes += bytes;
            }
            else
            {
                status.preservedDirectories += 1;
                status.preservedBytes += bytes;
            }
        }
        catch (const std::exception&)
        {
            // A directory that cannot be adopted or measured counts as preserved, but adds no
            // bytes.
            status.preservedDirectories += 1;
        }
    }
    // Uses the running total in `status`, so counts already present before this call also trigger
    // the sentence.
    if (status.preservedDirectories != 0)
        status.statusText += " Interrupted or changed private recovery data was preserved for review.";
}

} // namespace quillvane::recovery_storage
