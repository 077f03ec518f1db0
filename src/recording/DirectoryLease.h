#pragma once

#include "platform/ExclusiveLockFile.h"

#include <filesystem>
#include <memory>

namespace quillvane
{

// One private staging folder ".quillvane-recording-owned-XXXXXX" of a recording project save,
// load or MIDI capsule, shared by its holders. When the last holder lets go, the lease goes to
// a process-wide reaper thread that removes the folder (never following a link inside it), so
// releasing never waits for gigabytes of PCM to be deleted. The folder's ".lock" is held until
// the folder is gone, so a later process can tell an abandoned folder from a live one.
struct DirectoryLease
{
    std::filesystem::path path;     // empty until the folder exists
    DirectoryLease* link = nullptr; // the reaper's queue only
    platform::ExclusiveLockFile lock;
};

// requireRecordingStorageDirectory on `parent`, removes abandoned private recording folders
// beside it, then makes a new private folder (0700) there. The first call starts the reaper
// (std::system_error "resource unavailable, try again" when it cannot; the next call tries
// again). std::system_error "Create private recording storage" when no folder can be made.
[[nodiscard]] std::shared_ptr<DirectoryLease> privateDirectory(const std::filesystem::path& parent);

// Removes every queued lease's folder on the calling thread, and from then on removes released
// folders where they are released. Runs at process exit once the reaper exists.
void drainDirectoryLeases() noexcept;

} // namespace quillvane
