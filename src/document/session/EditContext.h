#pragma once

#include "document/folders/TrackFolderState.h"
#include "document/recordings/RecordingSessionState.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// What an edit captured when it began: which document and revision it was prepared against,
// and the shared state it saw. The session compares it with its own state when the edit comes
// back (DocumentSession::isCurrent / requireCurrent). A plain value; copies share the
// pointed-to objects.
struct EditContext
{
    std::uint64_t identity = 0;
    std::uint64_t revision = 0;
    std::vector<std::string> targetIds;   // supplied by the caller; carried, never compared
    std::shared_ptr<const Song> snapshot; // only when the caller asked for it
    std::optional<std::filesystem::path> projectPath;
    std::shared_ptr<const RecordingSessionState> recordings;
    std::shared_ptr<const TrackFolderState> folders;
};

} // namespace quillvane
