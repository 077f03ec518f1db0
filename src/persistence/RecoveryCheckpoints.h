#pragma once

#include "document/model/Song.h"
#include "persistence/RecoveryDirectoryOwner.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace quillvane::recovery_storage
{

// The crash-recovery copy of the open project and the checkpoints of "Project History", written
// so that an interrupted write never leaves the user with less than the last complete copy. Each
// write is prepared in a private recovery directory whose journal says how far it came, and is
// published by renames that never replace anything: a fresh package moves the previous one aside
// only until the new one is visible, and a checkpoint appears under its retention marker. Runs on
// the persistence worker.

// Writes `song` as a project at the path it is given; throws on failure.
using RecoveryWriter = std::function<void(const Song&, const std::filesystem::path&)>;

// Writes a fresh recovery package at `target`. A target that is not a ".plvp" (any letter case)
// and not a folder is written by the writer alone. Refusals: "The recovery package was replaced
// by another file.", persistence_detail::SaveConflict when the target changed while the package
// was prepared (the target is then unchanged), "Prepared recovery changed before publication.",
// "Recovery publication was interrupted. The previous complete package is preserved at <path>",
// and PublicationDurabilityError "Recovery is visible but its directory publication could not be
// confirmed. Prior complete data and its journal remain at <directory>. <cause>".
void writeFreshRecovery(const Song& song, const std::filesystem::path& target, const RecoveryWriter& writer);

// Copies the recovery package (or plain recovery file) `source` into the checkpoint
// `destination` of "Project History". False when an identical checkpoint already existed.
bool checkpointRecoveryPackage(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes `song` as the checkpoint `destination` of "Project History". False as above.
bool checkpointProject(const Song& song, const std::filesystem::path& destination,
                       const RecoveryWriter& writer);

// Publishes a prepared checkpoint (inside the owner's directory, journal "ready") at
// `destination` together with its retention marker, without replacing anything. False, with
// nothing published, when a complete managed checkpoint of the same extension holds the same
// music and supplemental state. Refusals: "A recovery checkpoint with this name already
// exists.", "Prepared checkpoint changed before publication." (the marker renamed for it is then
// removed again), and for a checkpoint with takes PublicationDurabilityError "The complete
// checkpoint is visible at <destination>, but its directory publication could not be confirmed.
// Its recovery journal remains at <directory>. <cause>".
bool publishRecoveryCheckpoint(const std::filesystem::path& prepared,
                               const std::filesystem::path& destination,
                               const std::shared_ptr<detail::RecoveryDirectoryOwner>& owner);

} // namespace quillvane::recovery_storage
