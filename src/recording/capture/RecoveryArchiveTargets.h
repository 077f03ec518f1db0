#pragma once

#include "recording/RecordingProjectSave.h"

#include <filesystem>
#include <string>

namespace quillvane
{

// Where recovery copies of recordings are written: new project packages named label + " " + a
// fresh UUID + "-project.plvp", never replacing anything. A save's main copy goes to "Project
// History" (labels "Original recorded takes", "Recorded take edit", "Comp edit", "Take edit"),
// each detached retained recording to "Unplaced Takes" ("Retained recording").
inline constexpr const char* projectHistoryFolderName = "Project History";
inline constexpr const char* unplacedTakesFolderName = "Unplaced Takes";
inline constexpr const char* retainedRecordingLabel = "Retained recording";

// A new destination in `folder`, which is made private (0700) one level below the recording
// root if missing; its generation is another fresh UUID. The folder must be a real directory
// reached without a link ("Recording storage directory is unavailable."); a failed creation is
// std::filesystem::filesystem_error "create_directories".
[[nodiscard]] RecordingProjectTarget makeRecoveryArchiveTarget(const std::filesystem::path& folder,
                                                               const std::string& label);

// One archive target in root/"Unplaced Takes" per detached retained recording of the plan's
// session, appended with its index (0, 1, 2 ...). Nothing for a plan without session.
void addDetachedArchiveTargets(RecordingSavePlan& plan, const std::filesystem::path& recordingRoot);

} // namespace quillvane
