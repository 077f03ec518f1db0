#pragma once

#include <filesystem>
#include <optional>

namespace quillvane::recovery_storage
{

// Settling what an interrupted recovery writer left in its private recovery directories. For
// each directory whose writer is gone, its journal and what lies on disk decide whether the
// work was completed, can be completed, must be undone (a previous package goes back to the
// target) or should be kept as a recovered checkpoint in "Project History"; a settled directory
// is then removed. Anything that does not match its journal stays untouched for review. Runs on
// the persistence worker.

// Looks in the folder of the recovery `target` and in its "Project History". A directory that
// holds the open project, or whose lease a running writer holds, is skipped; a failure while
// handling one directory leaves it as it is and goes on with the next. True when at least one
// directory was settled and removed. Throws only when the folders cannot be listed.
bool reconcileRecoveryDirectories(const std::filesystem::path& target,
                                  const std::optional<std::filesystem::path>& openProject);

// Whether the entry holds nothing but what an interrupted project writer leaves: a plain file
// without companions, or a package folder with only "Project.plv" and its temporaries, "Media"
// with "<sha256>.pcm" files and ".pcm-XXXXXX" temporaries, and "WindowsState" with
// "<sha256>.plvw" files and their temporaries.
[[nodiscard]] bool holdsOnlyWriterLeftovers(const std::filesystem::path& entry);

} // namespace quillvane::recovery_storage
