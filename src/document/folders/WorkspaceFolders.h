#pragma once

#include "document/folders/TrackFolderState.h"
#include "document/recordings/RecordingStorageOptions.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{

struct Song;

// A project's track folders live in the companion document Folders.json inside the project's
// workspace state folder, next to the musical document rather than in it. Each save copies the
// companion it replaces into `Previous` first (owned when it belongs to the music on disk), so
// that a save interrupted between the folders and the music still opens with matching folders;
// once the caller has confirmed a save, owned copies of other versions are pruned. Outside
// changes are detected, never merged: a companion that differs from what the caller last saw
// stops the save, and files this program does not own are never deleted.
//
// The recording project save calls saveWorkspaceFolders, confirms by loading (status 1, the
// returned digest, the saved state) and only then calls pruneFolderRecovery with the same base.
// Project paths are taken as resolved when they entered the program.

// The outcome of loading the folders for one version of the music.
struct WorkspaceFoldersLoad
{
    static constexpr std::int32_t noCompanion = 0;
    static constexpr std::int32_t applied = 1;
    static constexpr std::int32_t otherVersion = 2;
    static constexpr std::int32_t notApplied = 3;

    std::int32_t status = noCompanion;
    std::shared_ptr<const TrackFolderState> folders; // set for `applied` only
    std::optional<std::string> digest;               // of Folders.json as found at the start
    std::string message;                             // for the user
};

// The workspace state folder: `WorkspaceState` inside a package (an existing folder, or a path
// ending in ".plvp" in any letter case), or "." + the file name + ".workspace-state" beside a
// ".plv" file. Anything else: "Folder state requires an .plv or .plvp project.".
[[nodiscard]] std::filesystem::path workspaceStateDirectory(const std::filesystem::path& projectPath);

// Never throws for bad content: the music then opens with a flat track list (status 2 or 3 and
// a message). Only RecordingStorageCancelled propagates. Named step "before-folder-load".
[[nodiscard]] WorkspaceFoldersLoad loadWorkspaceFolders(const std::filesystem::path& projectPath,
                                                        const Song& song,
                                                        const std::string& musicalDocumentSha256,
                                                        const RecordingStorageOptions& options);

// Saves `folders` (null: the flat state of the song) for the musical document with the given
// SHA-256. `expectedDigest` is the digest of Folders.json the caller last saw (none when it saw
// no companion). Returns the digest of the new Folders.json. Named steps
// "before-folder-publication" and "after-folder-publication".
[[nodiscard]] std::string saveWorkspaceFolders(const std::filesystem::path& projectPath, const Song& song,
                                               const std::shared_ptr<const TrackFolderState>& folders,
                                               const std::string& musicalDocumentSha256,
                                               const std::optional<std::string>& expectedDigest,
                                               const RecordingStorageOptions& options);

// After a confirmed save: deletes the owned preserved copies of every base except the confirmed
// one and `secondBase`, as long as they are still what this program wrote, and forgets the
// others' ownership. Named step "before-folder-recovery-prune" before each deletion.
void pruneFolderRecovery(const std::filesystem::path& projectPath, const std::string& confirmedBase,
                         const std::optional<std::string>& secondBase,
                         const RecordingStorageOptions& options);

// The digest of the project's Folders.json, none when there is none.
[[nodiscard]] std::optional<std::string> workspaceFoldersDigest(const std::filesystem::path& projectPath,
                                                                const RecordingStorageOptions& options);

} // namespace quillvane
