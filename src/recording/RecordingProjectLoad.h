#pragma once

#include "document/folders/WorkspaceFolders.h"
#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingStorageOptions.h"
#include "recording/RecordingStateLoad.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{

// Opening a project together with everything that travels with it. The retained takes are
// copied into a private folder under the recording workspace, so the open project never reads a
// file that a later save of the same project could replace. A Recording State that cannot be
// used does not stop the Song from opening; a change to any part of the project during the
// open fails the whole open, because the digests handed back for the next save would no longer
// describe one version.

struct RecordingProjectLoadResult
{
    std::shared_ptr<const Song> song;
    std::shared_ptr<const RecordingSessionState> session; // set only when the takes were retained
    std::int32_t recordingStatus = 0;                     // a RecordingStateLoadStatus
    std::string message;
    std::string projectSha256;
    std::optional<std::string> indexSha256;
    std::optional<std::string> windowsStateSha256;
    WorkspaceFoldersLoad folders;
};

// `workspace`: the recording workspace folder, made by the caller; both paths are resolved on
// entry. Throws the path rules,
// "Musical project changed while loading.", "Recording state changed while retaining sources.",
// "Recording project changed while retaining sources.", "The Windows row controls changed while
// opening the recording project.", "The track folders changed while opening the recording
// project.", the project reader's errors and RecordingStorageCancelled. Named step
// "before-project-load".
[[nodiscard]] RecordingProjectLoadResult loadRecordingProject(const std::filesystem::path& project,
                                                              const std::filesystem::path& workspace,
                                                              const RecordingStorageOptions& options);

struct WindowsStateDigestRead
{
    std::optional<std::string> digest; // none when there is no Windows state document
    bool succeeded = false;
};

// The digest of the Windows state document for the musical document `load` read. Only
// RecordingStorageCancelled leaves it; any other failure is an unsuccessful read.
[[nodiscard]] WindowsStateDigestRead readWindowsStateDigest(const std::filesystem::path& project,
                                                            const RecordingStateLoad& load,
                                                            const RecordingStorageOptions& options);

} // namespace quillvane
