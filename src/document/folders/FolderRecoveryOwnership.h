#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace quillvane
{

// Which preserved folder companions this program wrote: the marker ".quillvane-owned" in the
// `Previous` folder of a workspace companion. An entry (base SHA-256 -> SHA-256 of the copy)
// means that the copy named after the base, with exactly that digest, is ours to replace or
// delete; a copy without an entry, or whose digest no longer matches, is never deleted.
//
// The text: "QUILLVANE_FOLDER_RECOVERY 1" and a line feed, then one line per entry in
// ascending order of the base: base, a space, digest, a line feed. At most 1,024 entries.
struct FolderRecoveryOwnership
{
    std::map<std::string, std::string> entries;

    bool operator==(const FolderRecoveryOwnership&) const = default;
};

inline constexpr std::size_t maxFolderRecoveryEntries = 1'024;

// The marker of the given `Previous` folder; no entries when there is none. A marker with
// another first line stops every use of the folder ("Unknown folder recovery ownership;
// preserve this directory."); a damaged one fails with "Invalid folder recovery ownership.".
// A failing look at the marker throws std::filesystem::filesystem_error ("symlink_status").
[[nodiscard]] FolderRecoveryOwnership
readFolderRecoveryOwnership(const std::filesystem::path& previousFolder);

// Publishes the marker crash-safely. Refuses ("Folder recovery storage is full. Use Save As.")
// more entries than a reader accepts, so the program never writes a marker it cannot read.
void writeFolderRecoveryOwnership(const std::filesystem::path& previousFolder,
                                  const FolderRecoveryOwnership& ownership);

} // namespace quillvane
