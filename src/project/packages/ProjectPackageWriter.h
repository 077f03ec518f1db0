#pragma once

#include "document/model/Song.h"
#include "project/text/ProjectTextAudioAssets.h"

#include <filesystem>
#include <functional>
#include <string>

namespace quillvane
{

// Saves a song to a project destination: a package (a folder "Name.plvp", or any existing
// folder holding a Quillvane manifest) or a plain project file. Every destination holds the song
// twice: the compatible manifest (project text version 13 of makeCompatibleSong's song, which
// the other platform's version reads) and the Windows state document (version 14 of the song
// itself), named by the manifest's digest so a reader can tell whether it still belongs to the
// manifest. Audio is stored once: in a package as content-named media files, in a plain file
// embedded in the manifest.
//
// A save never loses the previous project. A lock file keeps a second save of the destination
// out; a new package is assembled in a private staging folder beside it and moved into place
// without replacing anything; an existing destination is updated by atomic replacements, the
// state document first and the manifest last, and the state document is put back when the
// manifest cannot be replaced. The callbacks run once, on the caller's thread, at the last
// moment before the save becomes visible; their exceptions abort it.

// The result of a save.
struct WindowsProjectWriteReceipt
{
    bool package = false;           // written as a project package, not a plain file
    std::string manifestDigest;     // SHA-256 of the manifest text; the state document's name
    std::string windowsStateDigest; // SHA-256 of the state document text

    bool operator==(const WindowsProjectWriteReceipt&) const = default;
};

using BeforeProjectPublish = std::function<void()>;
// The receipt and the folder or file being published: the destination itself, or for a new
// package its staging folder before it is moved into place.
using ProjectReceiptHandler =
    std::function<void(const WindowsProjectWriteReceipt&, const std::filesystem::path&)>;

// Saves the song. Refusals are the path rules and the lock of ProjectPaths.h, the conversion,
// validation, writer and media errors, and std::runtime_error "A project package cannot be a
// symbolic link.", "The project destination folder does not exist.", "Cannot create the project
// package. Check free space and permissions.", "Windows project state cannot redirect outside
// the project.", "Cannot inspect the existing Windows project state.", "The save failed and its
// pending Windows row state could not be removed or restored: <reason> Keep the original
// project copy and choose a different save location."; std::filesystem::filesystem_error
// "Publish project without replacing an existing destination" when a new package's name was
// taken meanwhile, and "status", "exists", "symlink_status" for failed queries.
WindowsProjectWriteReceipt writeProjectPackage(const Song& song, const std::filesystem::path& destination,
                                               const BeforeProjectPublish& beforePublish = {},
                                               const ProjectReceiptHandler& onReceipt = {});

// writeProjectPackage without callbacks; the receipt is dropped.
void saveProjectPackage(const Song& song, const std::filesystem::path& destination);

// Writes a new package holding the compatible manifest alone, with the media it names: for a
// private package that is only ever opened through its manifest, in a folder no other save uses.
// No Windows state document, lock or staging folder is made: `destination` must not exist yet and
// is created (owner only) in place. The manifest is the same text writeProjectPackage puts there,
// replaced atomically and flushed. Returns its SHA-256. Refusals: the path rules, the conversion,
// validation, writer and media errors, and std::runtime_error "Cannot create the project package.
// Check free space and permissions." when the folder cannot be made (an existing one included).
[[nodiscard]] std::string writeManifestOnlyPackage(const Song& song,
                                                   const std::filesystem::path& destination);

// Every asset of the song's media inventory, by id, named as a package names its media: the
// digest of its PCM bytes followed by ".pcm".
[[nodiscard]] ProjectMediaNameMap packageMediaNames(const Song& song);

// Moves a staged package to `destination` only when nothing is there; otherwise
// std::filesystem::filesystem_error "Publish project without replacing an existing destination"
// with both paths, and nothing changes.
void publishProjectWithoutReplacing(const std::filesystem::path& stagingFolder,
                                    const std::filesystem::path& destination);

} // namespace quillvane
