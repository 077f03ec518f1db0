/*
 * Inspects recovery entries, each either a package folder or a plain project file with hidden
 * companions beside it. The path helpers locate each kind of state. readRecoveryMusicalDocument
 * feeds collectMediaReferences, which decides which media pruneRecoveryMedia keeps.
 * validateRecoveryPackage reads the project, then loads its recording state and track folders
 * against the canonical entry; isCompleteCheckpoint turns its throw into false.
 * listSupplementalFiles builds a listing two packages can be compared by, leaving out the document
 * and the media.
 */
#include "persistence/RecoveryPackageContents.h"

#include "document/folders/WorkspaceFolders.h"
#include "document/recordings/RecordingFileDigest.h"
#include "persistence/ProjectFileVersion.h"
#include "persistence/RecoveryStorageFingerprint.h"
#include "project/packages/ProjectPackageReader.h"
#include "recording/RecordingStateLoad.h"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace quillvane::recovery_storage
{
namespace
{

namespace fs = std::filesystem;

// The size cap handed to fileVersionText for each supplemental file that is listed.
constexpr std::uint64_t supplementalFileLimit = 17'179'869'184; // 16 GiB

// A bare file name has no parent, so "." is used: "a.plv" gives ".", and "dir/a.plv" gives "dir".
fs::path folderOf(const fs::path& entry)
{
    return entry.has_parent_path() ? entry.parent_path() : fs::path(".");
}

// Builds the hidden companion name, for example "songs/a.plv" with ".windows-state" gives
// "songs/.a.plv.windows-state".
fs::path besideEntry(const fs::path& entry, const char* suffix)
{
    return folderOf(entry) / ("." + entry.filename().string() + suffix);
}

bool isFolder(const fs::path& path)
{
    return recoveryEntryStatus(path).type() == fs::file_type::directory;
}

// Only lower-case digits count, so a media name written with upper-case hexadecimal is not treated
// as a reference.
bool isHex(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Only the folder is made canonical; the final name is appended as given. A folder that cannot be
// resolved, such as a missing one, throws.
fs::path canonicalEntry(const fs::path& entry)
{
    std::error_code error;
    const fs::path folder = fs::canonical(folderOf(entry), error);
    if (error)
        throw fs::filesystem_error("canonical", folderOf(entry), error);
    return folder / entry.filename();
}

} // namespace

fs::path recoveryRecordingStatePath(const fs::path& entry)
{
    // A folder keeps its recording state inside it; a file, or an entry that does not exist, gets
    // the hidden companion beside it.
    if (isFolder(entry))
        return entry / "RecordingState";
    return besideEntry(entry, ".recording-state");
}

fs::path recoveryWindowsStatePath(const fs::path& entry)
{
    return besideEntry(entry, ".windows-state");
}

fs::path recoveryWorkspaceStatePath(const fs::path& entry)
{
    std::error_code error;
    // weakly_canonical accepts a folder whose trailing parts do not exist yet, so a path can still
    // be computed for an entry not yet written.
    const fs::path folder = fs::weakly_canonical(folderOf(entry), error);
    if (error)
        throw fs::filesystem_error("weakly_canonical", folderOf(entry), error);
    return workspaceStateDirectory(folder / entry.filename());
}

bool hasRecordingStateCompanion(const fs::path& entry)
{
    return recoveryEntryExists(recoveryRecordingStatePath(entry));
}

bool hasSupplementalState(const fs::path& entry)
{
    // A folder answers true at once, without any of the companion locations being checked.
    return isFolder(entry) || recoveryEntryExists(recoveryRecordingStatePath(entry)) ||
           recoveryEntryExists(recoveryWindowsStatePath(entry)) ||
           recoveryEntryExists(recoveryWorkspaceStatePath(entry));
}

std::string readRecoveryMusicalDocument(const fs::path& entry)
{
    std::error_code error;
    const fs::file_status status = fs::status(entry, error);
    // A missing entry is not an error here: it falls through as a file path, and fileVersionText
    // then reports "missing".
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("status", entry, error);
    const fs::path document = status.type() == fs::file_type::directory ? entry / "Project.plv" : entry;
    std::string content;
    // content is filled only when the document exists; "missing" yields an empty string.
    if (fileVersionText(document, projectDocumentByteLimit, &content) == "missing")
        return {};
    return content;
}

std::set<std::string> collectMediaReferences(const std::string& text)
{
    // '"' + 64 digits + ".pcm" + '"': 69 bytes after the opening quote.
    constexpr std::size_t digits = 64;
    std::set<std::string> references;
    for (std::size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', quote + 1))
    {
        // Stops once fewer than 69 bytes follow the quote, because no later quote can hold a whole
        // name. Example: size 100 and quote at 40 leave 59, so the scan ends.
        if (text.size() - quote - 1 < digits + 5)
            break;
        const std::size_t first = quote + 1;
        bool hex = true;
        for (std::size_t n = 0; n < digits && hex; ++n)
            hex = isHex(text[first + n]);
        // The stored name is the 64 digits plus ".pcm", 68 bytes without the quotes, which is the
        // form media file names are compared in.
        if (hex && text.compare(first + digits, 5, ".pcm\"") == 0)
            references.insert(text.substr(first, digits + 4));
    }
    return references;
}

std::map<fs::path, std::string> listSupplementalFiles(const fs::path& package)
{
    std::map<fs::path, std::string> listing;
    std::error_code error;
    if (fs::status(package, error).type() != fs::file_type::directory)
        return listing;
    fs::recursive_directory_iterator walk(package, error);
    if (error)
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", package,
                                   error);
    // An increment error ends the loop and is thrown after it, so a listing that stops partway
    // never passes as complete.
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error))
    {
        if (error)
            break;
        const fs::path& path = walk->path();
        const fs::path relative = recoveryRelativePath(path, package);
        // The first element names the top-level item. "Media" is skipped and not descended into,
        // so no media file ever appears in the listing.
        if (*relative.begin() == "Media")
        {
            walk.disable_recursion_pending();
            continue;
        }
        // The document is left out here; callers compare it separately through
        // readRecoveryMusicalDocument.
        if (relative == "Project.plv")
            continue;
        const fs::file_type type = recoveryEntryStatus(path).type();
        if (type == fs::file_type::directory)
            listing.emplace(relative, "directory");
        else if (type == fs::file_type::regular)
        {
            const std::string version = fileVersionText(path, supplementalFileLimit);
            // Keeps the text after the last ':'. When there is no ':', rfind gives npos, npos + 1
            // wraps to 0, and the whole string is kept.
            listing.emplace(relative, version.substr(version.rfind(':') + 1));
        }
        else
            throw std::runtime_error("Unsupported recovery supplemental file.");
    }
    if (error)
        throw fs::filesystem_error("recursive_directory_iterator::operator++", package, error);
    return listing;
}

void validateRecoveryPackage(const fs::path& entry)
{
    std::string notice;
    // The project is read first so that its errors come before any state load; the loaded song is
    // also needed to check the track folders.
    const Song song = readProject(entry, &notice);
    // The state loads are given the canonical entry, while the existence check below uses the
    // entry as passed.
    const fs::path canonical = canonicalEntry(entry);
    if (recoveryEntryExists(recoveryRecordingStatePath(entry)))
    {
        const RecordingStateLoad load = loadRecordingState(canonical, {});
        if (load.status != RecordingStateLoadStatus::loaded)
            throw std::runtime_error(
                "Recovery take state is incomplete, unsupported or does not match its musical document: " +
                load.message);
    }
    if (recoveryEntryExists(workspaceStateDirectory(canonical)))
    {
        const fs::path document = isFolder(canonical) ? canonical / "Project.plv" : canonical;
        // The digest ties the track folders to this exact document; a document that changed after
        // they were written fails the load.
        const std::string digest = recordingFileDigest(document, projectDocumentByteLimit, {});
        const WorkspaceFoldersLoad load = loadWorkspaceFolders(canonical, song, digest, {});
        if (load.status != WorkspaceFoldersLoad::applied)
            throw std::runtime_error("Recovery track folders are incomplete, unsupported or do not match "
                                     "their musical document: " +
                                     load.message);
    }
}

bool isCompleteCheckpoint(const fs::path& entry) noexcept
{
    try
    {
        // Any exception, whether a filesystem error, a refusal or a failed allocation, becomes
        // false.
        validateRecoveryPackage(entry);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void pruneRecoveryMedia(const fs::path& package)
{
    const std::set<std::string> references = collectMediaReferences(readRecoveryMusicalDocument(package));
    const fs::path media = package / "Media";
    std::error_code error;
    const fs::file_status followed = fs::status(media, error);
    // not_found is checked before the error, because status reports a missing path with an error
    // set; a missing "Media" leaves nothing to prune.
    if (followed.type() == fs::file_type::not_found)
        return;
    if (error)
        throw fs::filesystem_error("exists", media, error);
    // A linked "Media" would make the removals below delete files outside the package.
    if (recoveryEntryStatus(media).type() != fs::file_type::directory)
        throw std::runtime_error("Recovery staging contains an unsupported media entry.");
    // Removals wait until the listing is finished, so the directory is never changed while it is
    // being iterated.
    std::vector<fs::path> unreferenced;
    fs::directory_iterator listing(media, error);
    if (error)
        throw fs::filesystem_error("directory_iterator::directory_iterator", media, error);
    for (; listing != fs::directory_iterator(); listing.increment(error))
    {
        if (error)
            break;
        const fs::path& path = listing->path();
        // A non-regular entry aborts before anything is removed, since every removal happens after
        // the loop.
        if (recoveryEntryStatus(path).type() != fs::file_type::regular)
            throw std::runtime_error("Recovery staging contains an unsupported media entry.");
        if (!references.contains(path.filename().string()))
            unreferenced.push_back(path);
    }
    if (error)
        throw fs::filesystem_error("directory_iterator::operator++", media, error);
    for (const fs::path& path : unreferenced)
        if (!fs::remove(path, error) && error)
            throw fs::filesystem_error("remove", path, error);
}

} // namespace quillvane::recovery_storage
