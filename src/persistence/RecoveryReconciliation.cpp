/*
 * Settles the private recovery directories that earlier runs left in a project's "Project History"
 * folder. reconcileRecoveryDirectories lists them and calls settle on each one, catching
 * exceptions so that a failing directory stays as it is while the others proceed. settle adopts a
 * directory and finds its held item or a writer's staging folder. It then finishes or undoes an
 * interrupted move of "Previous.plvp", and uses the journal's work kind and the fingerprints to
 * decide whether the work already took effect, can be kept as a recovered checkpoint, or left only
 * writer leftovers. Only a settled directory has its history markers removed and is retired with
 * removeOnRelease set.
 */
#include "persistence/RecoveryReconciliation.h"

#include "persistence/RecoveryCheckpoints.h"
#include "persistence/RecoveryDirectoryOwner.h"
#include "persistence/RecoveryDurability.h"
#include "persistence/RecoveryHistoryMarkers.h"
#include "persistence/RecoveryJournal.h"
#include "persistence/RecoveryPackageContents.h"
#include "persistence/RecoveryPackageCopy.h"
#include "persistence/RecoveryRetention.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "platform/FileOperations.h"
#include "platform/FilePaths.h"
#include "project/packages/LiveRecoveryAudio.h"

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;
using Owner = std::shared_ptr<detail::RecoveryDirectoryOwner>;

fs::path folderOf(const fs::path& path)
{
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

fs::file_type typeOf(const fs::path& path)
{
    return recoveryEntryStatus(path).type();
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to)
{
    // The rename fails rather than replace an entry already at the destination; the failure is
    // thrown with errno.
    if (platform::renameNoReplace(from, to) != 0)
        throw std::system_error(errno, std::generic_category(), "Publish recovery without replacement");
}

// Compares whole path elements as a prefix: "/a/b" leads "/a/b/c" and "/a/b", but not "/a/bc".
bool leads(const fs::path& outer, const fs::path& inner)
{
    auto position = inner.begin();
    for (const fs::path& element : outer)
    {
        if (position == inner.end() || *position != element)
            return false;
        ++position;
    }
    return true;
}

fs::path weaklyCanonical(const fs::path& path)
{
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    if (error)
        throw fs::filesystem_error("weakly_canonical", path, error);
    return result;
}

bool isLowerHex(std::string_view text) noexcept
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isAlphanumeric(std::string_view text) noexcept
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

// `base` + ".tmp-" + one or more digits or '-': the atomic file writer's temporary.
bool isTemporaryOf(std::string_view name, std::string_view base) noexcept
{
    constexpr std::string_view marker = ".tmp-";
    if (name.size() <= base.size() + marker.size() || !name.starts_with(base) ||
        name.substr(base.size(), marker.size()) != marker)
        return false;
    for (const char c : name.substr(base.size() + marker.size()))
        if (!((c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

bool isDigestName(std::string_view name, std::string_view extension) noexcept
{
    // Example: a ".pcm" digest name is 68 bytes, 64 lower-case hexadecimal digits followed by the
    // extension.
    return name.size() == 64 + extension.size() && name.ends_with(extension) &&
           isLowerHex(name.substr(0, 64));
}

// Classifies one path inside a held package, relative to it. At the top level, only the "Media"
// and "WindowsState" folders and a regular "Project.plv" or its temporary are allowed. One level
// down, only regular digest files of the matching kind or their writers' temporaries are allowed,
// and anything deeper is refused.
bool isWriterLeftover(const fs::path& relative, fs::file_type type)
{
    std::vector<std::string> parts;
    for (const fs::path& part : relative)
        parts.push_back(part.string());
    if (parts.size() == 1)
    {
        const std::string& name = parts[0];
        if (name == "Media" || name == "WindowsState")
            return type == fs::file_type::directory;
        return type == fs::file_type::regular &&
               (name == "Project.plv" || isTemporaryOf(name, "Project.plv"));
    }
    if (parts.size() != 2 || type != fs::file_type::regular)
        return false;
    const std::string_view name = parts[1];
    if (parts[0] == "Media")
        return isDigestName(name, ".pcm") ||
               (name.size() == 11 && name.starts_with(".pcm-") && isAlphanumeric(name.substr(5)));
    if (parts[0] == "WindowsState")
        return isDigestName(name, ".plvw") ||
               (name.size() > 69 && isDigestName(name.substr(0, 69), ".plvw") &&
                isTemporaryOf(name, name.substr(0, 69)));
    return false;
}

// Unlike hasSupplementalState, this does not count the entry being a folder, only the state stored
// beside or for it.
bool hasCompanions(const fs::path& entry)
{
    return recoveryEntryExists(recoveryRecordingStatePath(entry)) ||
           recoveryEntryExists(recoveryWindowsStatePath(entry)) ||
           recoveryEntryExists(recoveryWorkspaceStatePath(entry));
}

bool matchesHeld(const fs::path& path, const detail::RecoveryDirectoryOwner& owner) noexcept
{
    return recoveryFingerprintMatches(path, owner.heldFingerprint, owner.heldBytes);
}

bool matchesReference(const fs::path& path, const detail::RecoveryDirectoryOwner& owner) noexcept
{
    return recoveryFingerprintMatches(path, owner.referenceFingerprint, owner.referenceBytes);
}

// Publishes the held entry S as a checkpoint of "Project History" through a new private
// directory, after rewriting P's journal so that an interruption finds consistent work. False
// when the history folder cannot be made a real folder.
bool keepAsRecoveredCheckpoint(detail::RecoveryDirectoryOwner& owner, const fs::path& held,
                               const RecoveryFingerprint& print, const fs::path& history)
{
    std::error_code error;
    fs::create_directories(history, error);
    if (error)
        throw fs::filesystem_error("create_directories", history, error);
    // create_directories succeeding is not enough; unless recoveryEntryStatus reports a directory,
    // the work is left for review.
    if (typeOf(history) != fs::file_type::directory)
        return false;
    const std::string extension = hasSupplementalState(held) ? ".plvp" : ".plv";
    std::string name;
    // The original name is kept only for checkpoint work whose name is free in the history folder
    // and whose extension matches the shape the held item will be copied as. An error while
    // checking counts as not free.
    const bool keepName = owner.workKind == "checkpoint" &&
                          !fs::exists(history / owner.referenceName, error) && !error &&
                          fs::path(owner.referenceName).extension() == extension;
    if (keepName)
        name = owner.referenceName;
    else
        name = "Recovered-" + owner.path.filename().string().substr(20) + "-project" + extension;

    // The journal is rewritten before anything is published, so a run interrupted after this point
    // reads it as ready checkpoint work on the held item, with no reference fingerprint.
    owner.workKind = "checkpoint";
    owner.referenceName = name;
    owner.heldName = held.filename().string();
    owner.heldFingerprint = print.text;
    owner.heldBytes = print.bytes;
    owner.referenceFingerprint.clear();
    owner.referenceBytes = 0;
    owner.workState = "ready";
    writeRecoveryJournal(owner);

    // Any marker left at the chosen history name is removed before the new checkpoint is published
    // there.
    removeObsoleteHistoryMarker(history / name, print.text, print.bytes);
    // The copy is staged in a fresh private directory, while the held item stays in P until P
    // itself is retired.
    const Owner republisher = stageRecoveryDirectory(history, "checkpoint", name, name);
    const fs::path entry = republisher->path / name;
    copyRecoveryPackage(held, entry);
    markRecoveryReady(*republisher, entry, {});
    (void)publishRecoveryCheckpoint(entry, history / name, republisher);
    return true;
}

// Settles one private directory, or returns false to leave it for review. Throws to abandon it.
bool settle(const fs::path& directory, const fs::path& targetFolder, const fs::path& history,
            const std::optional<fs::path>& open, Owner& owner)
{
    // A directory that the open project lies in, or is, is never touched.
    if (open && leads(weaklyCanonical(directory), *open))
        return false;
    bool busy = false;
    owner = adoptRecoveryDirectory(directory, busy);
    // A directory that cannot be adopted is left as it is.
    if (!owner)
        return false;

    fs::path held = directory / owner->heldName;
    bool writerFolder = false;
    std::error_code error;
    for (fs::directory_iterator listing(directory, error); !error && listing != fs::directory_iterator();
         listing.increment(error))
    {
        // Both forms: "." + held + ".save-XXXXXX", and the package writer's own held + ".save-XXXXXX".
        const std::string name = listing->path().filename().string();
        if (!isRecoveryStagingName(name, owner->heldName) &&
            !isRecoveryStagingName("." + name, owner->heldName))
            continue;
        // A second staging folder, or one beside an existing held item, cannot be settled safely,
        // so the directory is abandoned.
        if (writerFolder || recoveryEntryExists(directory / owner->heldName))
            throw std::runtime_error("More than one interrupted writer package was preserved.");
        held = listing->path();
        writerFolder = true;
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", directory, error);

    const bool recovery = owner->workKind == "recovery";
    const fs::path reference = (recovery ? targetFolder : history) / owner->referenceName;
    const fs::path previous = directory / "Previous.plvp";

    // "Previous.plvp" appears only in recovery work, as the earlier package moved aside.
    if (recovery && recoveryEntryExists(previous))
    {
        // The earlier package must still match its recorded fingerprint and load completely;
        // otherwise the directory is left for review.
        if (!matchesReference(previous, *owner) || !isCompleteCheckpoint(previous))
            return false;
        if (recoveryEntryExists(reference))
        {
            // The new package reached the target; only moving the previous one out was missing.
            if (recoveryEntryExists(held) || !matchesHeld(reference, *owner) ||
                !isCompleteCheckpoint(reference))
                return false;
            publishDirectoryPreservingLiveAudio(
                previous,
                [&]
                {
                    if (!matchesReference(previous, *owner) || !matchesHeld(reference, *owner))
                        throw std::runtime_error("Interrupted recovery changed before reconciliation.");
                    // Moving the earlier package to the held name makes the checks below see a
                    // finished recovery: held matches the reference fingerprint and the target
                    // matches the held one.
                    renameWithoutReplacing(previous, held);
                });
        }
        else
        {
            // The previous package was moved aside and the new one never arrived: put it back.
            publishDirectoryPreservingLiveAudio(
                previous,
                [&]
                {
                    if (!matchesReference(previous, *owner))
                        throw std::runtime_error("Interrupted recovery changed before restoration.");
                    renameWithoutReplacing(previous, reference);
                });
            // Both folders are synced because the rename moved an entry out of the private
            // directory into the target folder.
            syncRecoveryDirectories(directory, folderOf(reference));
        }
    }

    bool settled = false;
    const bool preparing = owner->workState == "preparing";
    if (!recoveryEntryExists(held))
        settled = !hasCompanions(held);
    else
    {
        const RecoveryFingerprint print = fingerprintRecoveryStorage(held, true);
        const bool asRecorded = print.text == owner->heldFingerprint && print.bytes == owner->heldBytes;
        if (isCompleteCheckpoint(held))
        {
            const bool referenceComplete = isCompleteCheckpoint(reference);
            // Recovery has finished when held is the earlier package, the target is complete, and
            // the target either matches the new package or the journal says "published".
            if (recovery && print.text == owner->referenceFingerprint &&
                print.bytes == owner->referenceBytes && referenceComplete &&
                (matchesHeld(reference, *owner) || owner->workState == "published"))
                settled = true;
            else if (owner->workKind == "retirement" && asRecorded && matchesReference(reference, *owner) &&
                     referenceComplete)
                settled = true;
            else if (owner->workKind == "checkpoint" && asRecorded && referenceComplete &&
                     readRecoveryMusicalDocument(reference) == readRecoveryMusicalDocument(held) &&
                     listSupplementalFiles(reference) == listSupplementalFiles(held))
                settled = true;
            else if (preparing || asRecorded)
                settled = keepAsRecoveredCheckpoint(*owner, held, print, history);
        }
        else
            settled = holdsOnlyWriterLeftovers(held) && (preparing || asRecorded);
    }
    if (!settled)
        return false;

    const fs::file_status referenceStatus = fs::status(reference, error);
    // An error with type none is a real failure; a reference that is merely not found has type
    // not_found and passes.
    if (error && referenceStatus.type() == fs::file_type::none)
        throw fs::filesystem_error("exists", reference, error);
    // When the reference or held has recording state, the reference must validate and is synced
    // before the private directory is retired.
    if (fs::exists(referenceStatus) &&
        (hasRecordingStateCompanion(reference) || hasRecordingStateCompanion(held)))
    {
        validateRecoveryPackage(reference);
        syncRecoveryTree(reference);
        syncRecoveryDirectories(directory, folderOf(reference));
    }
    if (owner->workKind == "retirement")
        removeObsoleteHistoryMarker(history / owner->heldName, owner->heldFingerprint, owner->heldBytes);
    else if (owner->workKind == "checkpoint")
        removeObsoleteHistoryMarker(history / owner->referenceName, owner->heldFingerprint, owner->heldBytes);
    // removeOnRelease is set after retirement, so that releasing the owner removes the directory.
    retireStoragePreservingLiveAudio(directory, owner, [] {}, {});
    owner->removeOnRelease = true;
    return true;
}

} // namespace

// A plain file passes only when no companion state remains for it. A folder passes when every
// entry reached by the walk is a writer leftover, checked at any depth; any other type fails.
bool holdsOnlyWriterLeftovers(const fs::path& entry)
{
    const fs::file_type type = typeOf(entry);
    if (type == fs::file_type::regular)
        return !hasCompanions(entry);
    if (type != fs::file_type::directory)
        return false;
    std::error_code error;
    fs::recursive_directory_iterator walk(entry, error);
    if (error)
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", entry,
                                   error);
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error))
    {
        if (error)
            break;
        if (!isWriterLeftover(recoveryRelativePath(walk->path(), entry), typeOf(walk->path())))
            return false;
    }
    if (error)
        throw fs::filesystem_error("recursive_directory_iterator::operator++", entry, error);
    return true;
}

bool reconcileRecoveryDirectories(const fs::path& target, const std::optional<fs::path>& openProject)
{
    // Both paths are resolved the same way, so the open project can be compared element by element
    // with canonical directory paths.
    const fs::path resolved = platform::resolveWindowsPath(target);
    std::optional<fs::path> open;
    if (openProject)
        open = weaklyCanonical(platform::resolveWindowsPath(*openProject));
    const fs::path targetFolder = folderOf(resolved);
    const fs::path history = targetFolder / "Project History";
    bool retired = false;
    for (const fs::path& directory : listPrivateRecoveryDirectories(history))
    {
        Owner owner;
        try
        {
            // settle is called before the || so that every directory is tried even after one has
            // been retired.
            retired = settle(directory, targetFolder, history, open, owner) || retired;
        }
        catch (const std::exception&)
        {
            // Left exactly as it is, for review or a later run.
            if (owner)
                owner->removeOnRelease = false;
        }
        // Each owner is released before the next directory is handled.
        owner.reset();
    }
    return retired;
}

} // namespace quillvane::recovery_storage
