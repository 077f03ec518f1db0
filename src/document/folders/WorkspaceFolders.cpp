/*
 * Keeps a project's track folders in a workspace state folder beside or inside the project, and
 * ties each saved tree to a SHA-256 fingerprint of the musical document. Loading reads
 * Folders.json; when its fingerprint differs, it falls back to a copy under Previous named by that
 * fingerprint, and every failure becomes a status and message rather than an exception. Saving is
 * guarded by the digest the caller last saw: it refuses if the file changed, preserves the
 * replaced file into Previous with an ownership record, then publishes the new bytes and returns
 * their digest for the next save. Pruning removes owned copies whose fingerprints are no longer
 * wanted.
 */
#include "document/folders/WorkspaceFolders.h"

#include "document/folders/FolderRecoveryOwnership.h"
#include "document/folders/TrackFolderDocument.h"
#include "document/folders/TrackFolderError.h"
#include "document/folders/WorkspaceCompanion.h"
#include "document/recordings/RecordingFileDigest.h"
#include "platform/Sha256.h"
#include "platform/WindowsFileIdentity.h"

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace quillvane
{
namespace
{

// These are 128 MiB and 8 MiB: the first bounds the musical document read to compute its
// fingerprint, the second bounds all preserved copies together.
constexpr std::uint64_t musicalDocumentLimit = 134'217'728;
constexpr std::uintmax_t recoveryBudgetBytes = 8'388'608;
constexpr std::string_view foldersName = "Folders.json";
constexpr std::string_view previousName = "Previous";
constexpr std::string_view stagingPrefix = ".folders-stage-";
constexpr std::size_t stagingSuffixLength = 6;

[[noreturn]] void fail(const char* message)
{
    throw TrackFolderError(message);
}

bool isAsciiAlphanumeric(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The extension of a file name from its last dot; a leading dot does not count. Lower-cased
// in ASCII only.
std::string lowerExtension(const std::string& name)
{
    // "Song.PLV" gives ".plv" and "a.b.plvp" gives ".plvp", while ".plv" alone gives nothing
    // because a dot at position 0 starts a hidden name.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot);
    for (auto& c : extension)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

bool isDirectory(const std::filesystem::path& path)
{
    platform::WindowsFileIdentity identity;
    // A failed look, a missing path included, counts as not a directory rather than as an error.
    return platform::queryPathIdentity(path, identity) == 0 &&
           (identity.type & platform::FileType::mask) == platform::FileType::directory;
}

// A staging file that a crash left behind: ".folders-stage-" and six letters or digits.
bool isLeftOverStaging(const std::string& name)
{
    // The name must be exactly 21 characters, the 15 of the prefix plus six:
    // ".folders-stage-a1B2c3" qualifies, ".folders-stage-a1-2c3" does not.
    if (name.size() != stagingPrefix.size() + stagingSuffixLength || name.rfind(stagingPrefix, 0) != 0)
        return false;
    for (std::size_t i = stagingPrefix.size(); i < name.size(); ++i)
    {
        if (!isAsciiAlphanumeric(name[i]))
            return false;
    }
    return true;
}

// Whether something is at a companion path (after the path rules).
bool companionExists(const std::filesystem::path& path)
{
    const auto resolved = companion::checkWorkspacePath(path);
    platform::WindowsFileIdentity identity;
    // Anything at the path counts, whatever its type; only ENOENT means absent, and any other
    // failed look is refused.
    if (platform::queryPathIdentity(resolved, identity) == 0)
        return true;
    if (errno != ENOENT)
        fail("Cannot inspect workspace companion.");
    return false;
}

TrackFolderDocument readFolderDocument(const std::filesystem::path& path)
{
    return parseTrackFolderDocument(companion::readWorkspaceCompanion(path));
}

// The musical document whose fingerprint the folders carry: the package's Project.plv, or the
// project file itself.
std::filesystem::path musicalDocumentPath(const std::filesystem::path& projectPath)
{
    const auto resolved = companion::checkWorkspacePath(projectPath);
    // A package is recognised here by being a directory, not by its extension.
    return isDirectory(resolved) ? resolved / "Project.plv" : resolved;
}

std::string copyName(const std::string& base)
{
    // A key k names the copy "k.json"; keys are base fingerprints, or the fallback digest of a
    // companion that does not parse.
    return base + ".json";
}

// The bytes that preserved copies already occupy; left-over staging files do not count.
std::uintmax_t recoveryBytesInUse(const std::filesystem::path& previous)
{
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(previous))
    {
        // symlink_status does not follow links, so a link, a folder or any other non-regular entry
        // stops the save instead of being counted or skipped.
        if (entry.symlink_status().type() != std::filesystem::file_type::regular)
            fail("Unknown files in folder recovery directory must be preserved.");
        if (isLeftOverStaging(entry.path().filename().string()))
            continue;
        // The total is checked after each file, so the walk stops as soon as the budget is
        // exceeded.
        total += std::filesystem::file_size(entry.path());
        if (total > recoveryBudgetBytes)
            fail("Folder recovery storage is full. Use Save As to preserve it.");
    }
    return total;
}

// Copies the companion that a save is about to replace into `Previous`, unless a copy that this
// program does not own is already there with the same content.
void preserveReplacedCompanion(const std::filesystem::path& projectPath,
                               const std::filesystem::path& stateFolder, const std::string& expectedDigest,
                               const RecordingStorageOptions& options)
{
    // The bytes come through the companion reader, so they are one unchanged version; Previous is
    // created before anything is written into it.
    const std::string oldText = companion::readWorkspaceCompanion(stateFolder / foldersName);
    const auto previous = stateFolder / previousName;
    companion::ensureWorkspaceCompanionDirectory(previous);

    // A companion that does not parse is kept under the digest of its own bytes.
    std::string key = expectedDigest;
    bool matchesMusicOnDisk = false;
    try
    {
        // The parsed base replaces the fallback key, and matchesMusicOnDisk records whether that
        // base is the fingerprint of the musical document now on disk.
        key = parseTrackFolderDocument(oldText).baseSha256;
        matchesMusicOnDisk =
            recordingFileDigest(musicalDocumentPath(projectPath), musicalDocumentLimit, options) == key;
    }
    catch (const TrackFolderError&)
    {
        // A parse or digest failure raised as TrackFolderError keeps the fallback key and marks
        // the copy as not matching the music.
        matchesMusicOnDisk = false;
    }

    auto ownership = readFolderRecoveryOwnership(previous);
    const auto copyPath = previous / copyName(key);
    const auto copyDigest = companion::inspectWorkspaceCompanion(copyPath, options);
    const auto entry = ownership.entries.find(key);
    // A copy is owned only when the record lists its key with exactly the digest the copy has now;
    // a record whose copy has since changed does not count.
    const bool ownedCopy = copyDigest && entry != ownership.entries.end() && entry->second == *copyDigest;
    if (copyDigest && !ownedCopy)
    {
        // A copy not owned by this program that holds other bytes is never overwritten.
        if (*copyDigest != expectedDigest)
            fail("Preserved folder recovery differs from the current layout. Use Save As to keep both "
                 "originals.");
        // The copy already holds exactly the bytes this save would preserve, typically because
        // an earlier save stopped between writing the copy and recording it. Record it as this
        // save would record its own copy; left unrecorded, it would make every later save of
        // this base refuse.
        if (matchesMusicOnDisk || entry != ownership.entries.end())
        {
            ownership.entries[key] = *copyDigest;
            writeFolderRecoveryOwnership(previous, ownership);
        }
        return;
    }

    // Example: 8,388,000 bytes in use plus a 3,000-byte companion gives 8,391,000, above
    // 8,388,608, so the save is refused before any copy is written.
    if (recoveryBytesInUse(previous) + oldText.size() > recoveryBudgetBytes)
        fail("Folder recovery storage is full. Use Save As.");
    // Published like any companion, so an existing owned copy of the same key is replaced whole.
    companion::publishWorkspaceCompanion(copyPath, oldText);
    // An owned copy stays owned when it is overwritten, so it never turns into a stranger's
    // file that blocks later saves.
    if (matchesMusicOnDisk || ownedCopy)
    {
        // The record stores the SHA-256 of the bytes just written; a copy whose base does not
        // match the music on disk and that was not owned before stays unrecorded.
        ownership.entries[key] = platform::sha256Hex(oldText);
        writeFolderRecoveryOwnership(previous, ownership);
    }
}

} // namespace

std::filesystem::path workspaceStateDirectory(const std::filesystem::path& projectPath)
{
    const auto resolved = companion::checkWorkspacePath(projectPath);
    const std::string name = resolved.filename().string();
    const std::string extension = lowerExtension(name);
    // The extension test ignores case, so "Song.PLVP" counts as a package, and so does a directory
    // of any name.
    if (extension == ".plvp" || isDirectory(resolved))
        return resolved / "WorkspaceState";
    // A single-file project keeps its state in a hidden sibling: /p/Song.plv gives
    // /p/.Song.plv.workspace-state.
    if (extension == ".plv")
        return resolved.parent_path() / ("." + name + ".workspace-state");
    fail("Folder state requires an .plv or .plvp project.");
}

std::optional<std::string> workspaceFoldersDigest(const std::filesystem::path& projectPath,
                                                  const RecordingStorageOptions& options)
{
    return companion::inspectWorkspaceCompanion(workspaceStateDirectory(projectPath) / foldersName, options);
}

WorkspaceFoldersLoad loadWorkspaceFolders(const std::filesystem::path& projectPath, const Song& song,
                                          const std::string& musicalDocumentSha256,
                                          const RecordingStorageOptions& options)
{
    WorkspaceFoldersLoad result;
    try
    {
        const auto stateFolder = workspaceStateDirectory(projectPath);
        // The fingerprint is checked before any file is touched; this failure, like every other
        // one here, becomes a notApplied result.
        if (!platform::isLowerHexSha256(musicalDocumentSha256))
            fail("Invalid musical document SHA-256.");
        recordingStorageStep(options, "before-folder-load");

        const auto foldersPath = stateFolder / foldersName;
        // Once set, result.digest survives every later outcome, notApplied included, so the caller
        // can still pass it as expectedDigest to a later save.
        result.digest = companion::inspectWorkspaceCompanion(foldersPath, options);
        if (!result.digest)
            return result;
        auto document = readFolderDocument(foldersPath);
        // The digest is taken again after parsing; a different value means the parsed bytes may
        // not be the version the first digest names.
        if (companion::inspectWorkspaceCompanion(foldersPath, options) != result.digest)
            fail("Track folders changed while opening.");

        std::string message;
        if (document.baseSha256 != musicalDocumentSha256)
        {
            // Copies under Previous are named by their base fingerprint, so a copy made for this
            // music is looked up by that fingerprint itself.
            const auto preserved = stateFolder / previousName / copyName(musicalDocumentSha256);
            if (!companionExists(preserved))
            {
                // Without such a copy the load is not a failure: folders stay null, meaning a flat
                // track list, and the companion is left untouched.
                result.status = WorkspaceFoldersLoad::otherVersion;
                result.message =
                    "Saved folders belong to a different version of this project. The music opened "
                    "with a flat track list; the original folder file was preserved.";
                return result;
            }
            document = readFolderDocument(preserved);
            // The copy's name alone is not trusted; its content must carry the same fingerprint.
            if (document.baseSha256 != musicalDocumentSha256)
                fail("Previous folder fingerprint does not match.");
            message = "Restored matching folder organization from an interrupted save.";
        }
        // Validation against the song comes last, whichever file the tree came from; a mismatch is
        // caught below and reported as notApplied.
        validateTrackFolderState(document.state, song);
        result.folders = std::make_shared<const TrackFolderState>(std::move(document.state));
        result.status = WorkspaceFoldersLoad::applied;
        result.message = std::move(message);
        return result;
    }
    catch (const RecordingStorageCancelled&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        result.status = WorkspaceFoldersLoad::notApplied;
        result.folders.reset();
        result.message = std::string("Saved track folders were not applied: ") + error.what() +
                         " The original companion was preserved.";
        return result;
    }
}

std::string saveWorkspaceFolders(const std::filesystem::path& projectPath, const Song& song,
                                 const std::shared_ptr<const TrackFolderState>& folders,
                                 const std::string& musicalDocumentSha256,
                                 const std::optional<std::string>& expectedDigest,
                                 const RecordingStorageOptions& options)
{
    const auto stateFolder = workspaceStateDirectory(projectPath);
    TrackFolderDocument document;
    document.baseSha256 = musicalDocumentSha256;
    // A null tree is saved as the flat list, so the written file still names every track.
    document.state = folders ? *folders : flatTrackFolderState(song);
    validateTrackFolderState(document.state, song);
    const std::string text = writeTrackFolderDocument(document);

    const auto foldersPath = stateFolder / foldersName;
    // expectedDigest is the digest the caller last saw, with none meaning no file; any other
    // current state means the file was written elsewhere.
    if (companion::inspectWorkspaceCompanion(foldersPath, options) != expectedDigest)
        fail("Saved track folders changed outside Quillvane. Use Save As.");
    companion::ensureWorkspaceCompanionDirectory(stateFolder);
    if (expectedDigest)
        preserveReplacedCompanion(projectPath, stateFolder, *expectedDigest, options);

    recordingStorageStep(options, "before-folder-publication");
    // Checked a second time because preservation and the step hook run in between; publication
    // follows directly.
    if (companion::inspectWorkspaceCompanion(foldersPath, options) != expectedDigest)
        fail("Saved track folders changed during preparation. Use Save As.");
    companion::publishWorkspaceCompanion(foldersPath, text);
    recordingStorageStep(options, "after-folder-publication");

    // The digest is read back from disk, ready to serve as the next save's expectedDigest.
    auto published = companion::inspectWorkspaceCompanion(foldersPath, options);
    if (!published)
        fail("Cannot publish workspace companion.");
    return std::move(*published);
}

void pruneFolderRecovery(const std::filesystem::path& projectPath, const std::string& confirmedBase,
                         const std::optional<std::string>& secondBase, const RecordingStorageOptions& options)
{
    // Both fingerprints must be lower-case SHA-256 hex before they are compared with the ownership
    // keys.
    if (!platform::isLowerHexSha256(confirmedBase) ||
        (secondBase && !platform::isLowerHexSha256(*secondBase)))
        fail("Invalid folder recovery fingerprint.");
    const auto stateFolder = workspaceStateDirectory(projectPath);
    const auto previous = stateFolder / previousName;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(previous, error);
    // A missing Previous leaves nothing to prune; the type is tested before the error code, so
    // absence returns quietly.
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    if (error)
        throw std::filesystem::filesystem_error("symlink_status", previous, error);
    (void)companion::checkWorkspacePath(previous);
    auto ownership = readFolderRecoveryOwnership(previous);

    // Pruning goes ahead only while the current companion carries confirmedBase.
    if (readFolderDocument(stateFolder / foldersName).baseSha256 != confirmedBase)
        fail("Folder cleanup requires the confirmed current companion.");

    FolderRecoveryOwnership kept;
    for (const auto& [base, digest] : ownership.entries)
    {
        // The confirmed and second bases keep both their record and their copy.
        if (base == confirmedBase || (secondBase && base == *secondBase))
        {
            kept.entries.emplace(base, digest);
            continue;
        }
        const auto copyPath = previous / copyName(base);
        // A copy is removed only if it still has its recorded digest and parses with its own base;
        // otherwise it stays on disk, but its record is dropped because kept never receives it.
        if (companion::inspectWorkspaceCompanion(copyPath, options) != digest)
            continue;
        if (readFolderDocument(copyPath).baseSha256 != base)
            continue;
        recordingStorageStep(options, "before-folder-recovery-prune");
        // Checked again after the step hook, immediately before removal.
        if (companion::inspectWorkspaceCompanion(copyPath, options) != digest)
            continue;
        std::filesystem::remove(copyPath);
    }
    // The rewritten record lists only the kept bases, so the entries of removed and skipped copies
    // disappear.
    writeFolderRecoveryOwnership(previous, kept);
    companion::requirePublicationDirectory(previous);
}

} // namespace quillvane
