#pragma once

#include "persistence/PersistenceService.h"

#include <string>

namespace quillvane::desktop
{

// The name stamp of a history checkpoint: the local time as "%Y-%m-%d %H-%M-%S", a blank and a
// fresh lower-case version-4 UUID, so that two checkpoints never share a name.
[[nodiscard]] std::string historyCheckpointStamp();

// What the musician is told about a failed persistence request: its message (or "The complete
// recovery copy could not be confirmed."), and when a recording save published part of its data
// without confirming it, that the recovery copy needs inspecting and no rollback was assumed.
[[nodiscard]] std::string persistenceFailureText(const PersistenceService::Result& result);

} // namespace quillvane::desktop
