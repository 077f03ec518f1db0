#pragma once

#include "persistence/PersistenceService.h"
#include "recording/RecordingProjectSave.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace quillvane::recovery_storage
{

// Automatic retention of "Project History": the oldest managed checkpoints are retired while
// the history is above its limits, a confirmed recording publication is admitted under a
// marker, and what recovery storage holds is measured for the user. Nothing is deleted unless it
// still matches what was recorded when it was admitted: every decision is re-checked against a
// fresh fingerprint right before it takes effect, moves never replace anything, and each
// admission or retirement works inside its own leased private recovery directory, so that an
// interruption leaves a journal that the next start can act on. Runs on the persistence worker.

// Retires the oldest managed checkpoints (never the newest, nor the open project or one that
// holds it) until the history is within `limits`, then reports the checkpoints left, the other
// entries and the private recovery directories beside and in the history. Failures to retire
// are reported in `statusText`, never thrown; listing and measuring failures are thrown.
[[nodiscard]] PersistenceService::RecoveryStorageStatus
enforceRecoveryLimits(const std::filesystem::path& history, PersistenceService::HistoryLimits limits,
                      const std::optional<std::filesystem::path>& openProject);

// Puts a confirmed recording publication into "Project History" under automatic retention.
// True when a new marker was published, false when an identical one was already there.
// Refusals: std::runtime_error "Only a confirmed recording candidate in Project History can
// enter automatic retention.", persistence_detail::SaveConflict when the publication changed
// before admission, std::runtime_error "The recording history marker changed or is unknown; the
// archive was preserved.", the marker's own errors, and PublicationDurabilityError when the
// marker is in place but its folders could not be flushed.
bool retainRecordingCandidate(const RecordingProjectPublication& publication);

// The private recovery directories (".quillvane-recovery-...") in the folder's parent, then in
// the folder itself, each folder only when it is a real folder.
[[nodiscard]] std::vector<std::filesystem::path>
listPrivateRecoveryDirectories(const std::filesystem::path& folder);

// Counts the private recovery directories beside and in `history` into `status`: busy while
// another writer holds the lease, else preserved for review (with a sentence for the user).
void countLeftoverRecoveryStorage(const std::filesystem::path& history,
                                  PersistenceService::RecoveryStorageStatus& status);

} // namespace quillvane::recovery_storage
