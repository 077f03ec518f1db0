#pragma once

#include "persistence/PersistenceService.h"
#include "recording/RecordingProjectSave.h"

#include <filesystem>
#include <memory>

namespace quillvane
{
struct EditContext;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The writer's plan for one Save of the Workspace: the Song and what was captured beside it,
// the destination with the digests it holds now (so the writer refuses anything that changed
// since), fresh generation ids, and for each group of detached takes a new archive package
// "Retained takes <uuid>.plvp" in the recording workspace. Job thread.
[[nodiscard]] RecordingSavePlan planProjectSave(std::shared_ptr<const Song> song, const EditContext& captured,
                                                const std::filesystem::path& destination,
                                                const PersistenceService::FileVersion& current,
                                                bool forSelfChecks);

// Whether the fingerprint read back from disk shows exactly what the publication wrote: the
// publication is confirmed, the project exists with the published document digest, and the
// index, Windows-state and folder digests match (absent only equals absent).
[[nodiscard]] bool diskShowsPublication(const PersistenceService::FileVersion& onDisk,
                                        const RecordingProjectPublication& published);

} // namespace quillvane::desktop
