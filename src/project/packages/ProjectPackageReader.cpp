/*
 * Opens a project path into a song by reading the compatible manifest and, when this application
 * wrote it, the Windows state document that extends it. openManifest resolves the path, decides
 * between package and plain file, refuses links and parses the text. readWindowsState then finds
 * the state document by the digest of that exact text and accepts it only when it converts back to
 * the manifest's song. readProject turns any failure of that second step into a note and returns
 * the manifest's song.
 */
#include "project/packages/ProjectPackageReader.h"

#include "project/packages/FileStatusQueries.h"
#include "project/packages/ProjectMediaDigests.h"
#include "project/packages/ProjectMediaInventory.h"
#include "project/packages/ProjectPaths.h"
#include "project/packages/RuntimeErrors.h"
#include "project/packages/WholeFileIo.h"
#include "project/packages/WindowsStateFiles.h"
#include "project/serialization/CompatibleSong.h"
#include "project/serialization/ProjectText.h"

#include <exception>
#include <string_view>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr std::uint64_t projectTextLimit = 134'217'728; // 128 MiB
// Only a manifest that starts with these exact bytes, newline included, is tried for Windows
// state.
constexpr std::string_view windowsManifestHeader = "QUILLVANE_PROJECT 13\n";

struct OpenedManifest
{
    fs::path path; // the project, resolved
    bool package = false;
    fs::path manifest; // the file holding the compatible manifest
    std::string text;
    Song song;
};

OpenedManifest openManifest(const fs::path& requested)
{
    validateProjectPathName(requested);
    OpenedManifest opened;
    opened.path = resolveProjectPath(requested);
    // This status follows links, so a link to a folder still counts as a package and is then
    // refused just below.
    opened.package = fs::is_directory(followedStatus(opened.path, "status"));
    if (opened.package)
    {
        requireOrThrow(!fs::is_symlink(entryStatus(opened.path)),
                       "Project packages cannot be symbolic links.");
        opened.manifest = opened.path / "Project.plv";
        requireOrThrow(!fs::is_symlink(entryStatus(opened.manifest)),
                       "Project manifest cannot be a symbolic link.");
    }
    else
    {
        opened.manifest = opened.path;
    }
    opened.text = readWholeFile(opened.manifest, projectTextLimit);
    // Only a package passes its folder, which media references resolve against; a plain file gets
    // an empty path.
    opened.song = parseProjectText(opened.text, opened.package ? opened.path : fs::path());
    return opened;
}

// The full song of the state document that belongs to the manifest, or an exception saying why
// there is none.
Song readWindowsState(const OpenedManifest& opened, const fs::path& stateFolder)
{
    requireWindowsStateDirectory(stateFolder, false);
    // The name is derived from the manifest's text, so any edit to the manifest points at a
    // different document, one that is normally absent.
    const fs::path documentPath = stateFolder / (io_detail::textDigest(opened.text) + ".plvw");
    requireOrThrow(fs::is_regular_file(followedStatus(documentPath, "status")) &&
                       !fs::is_symlink(entryStatus(documentPath)),
                   "The project was changed outside this Windows version, or its Windows state is missing.");

    // The document's audio is the manifest's, already loaded: nothing is read twice.
    const ProjectAssetMap media = io_detail::collectProjectMedia(opened.song);
    // The manifest's already loaded assets, keyed by id, are handed to the parse.
    Song full = parseProjectText(readWindowsStateDocument(documentPath), fs::path(), &media);
    requireOrThrow(makeCompatibleSong(full) == opened.song,
                   "Windows state does not match the saved compatible project.");
    // Reading the manifest again after the state parse catches one replaced between the two reads.
    requireOrThrow(readWholeFile(opened.manifest, projectTextLimit) == opened.text,
                   "The project changed while its Windows state was opening.");
    return full;
}

} // namespace

Song readProject(const fs::path& path, std::string* note)
{
    if (note != nullptr)
        note->clear();
    OpenedManifest opened = openManifest(path);
    const fs::path stateFolder = windowsStateDirectory(opened.path, opened.package);

    // Only a manifest this application wrote has a Windows state.
    if (!std::string_view(opened.text).starts_with(windowsManifestHeader))
        return std::move(opened.song);
    // exists follows a link while is_symlink does not. So a dangling link still goes on to
    // readWindowsState, which fails and produces a note instead of a silent manifest-only open.
    if (!fs::exists(followedStatus(stateFolder, "exists")) && !fs::is_symlink(entryStatus(stateFolder)))
        return std::move(opened.song);

    try
    {
        return readWindowsState(opened, stateFolder);
    }
    catch (const std::exception& error)
    {
        if (note != nullptr)
            *note = std::string("Opened the saved project without restoring Windows row controls. ") +
                    error.what() +
                    " Muted notes remain at zero probability in the compatible document. Keep any original "
                    "Windows project copy to recover its row controls.";
        return std::move(opened.song);
    }
}

Song readCompatibleProject(const fs::path& path)
{
    // Skips both the header test and the state folder.
    return std::move(openManifest(path).song);
}

} // namespace quillvane
