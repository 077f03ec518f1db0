#pragma once

#include "platform/ExclusiveLockFile.h"

#include <filesystem>

namespace quillvane
{

// Private recording folders (".quillvane-recording-XXXXXX" staging of the Recording State,
// ".quillvane-recording-owned-XXXXXX" leased staging of recording projects) hold a lock file
// ".lock" for as long as their owner lives. A process that dies leaves its folder behind with
// a lock nobody holds; the next process that makes a private folder beside it takes that lock
// and removes the folder. A folder without ".lock", one whose lock is held (by this or another
// process), and one of another user are left alone.

// Takes the ".lock" of the freshly made private `folder`. The lock file is created and locked
// under another name and only then renamed to ".lock", so nobody can ever take a ".lock" that
// its owner has not locked yet. On failure the result holds nothing and errno is set.
[[nodiscard]] platform::ExclusiveLockFile lockPrivateRecordingFolder(const std::filesystem::path& folder);

// Removes (without following links) every abandoned private recording folder directly inside
// `parent`, as described above. Best effort: anything it cannot inspect, lock or remove stays.
void removeAbandonedRecordingFolders(const std::filesystem::path& parent) noexcept;

} // namespace quillvane
