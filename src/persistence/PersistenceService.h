#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillvane
{

// The background writer of projects, recovery checkpoints and history, and the value types it
// hands to its callers.
class PersistenceService
{
public:
    // What a project destination looked like on disk: one text per document that a save would
    // replace (the project document, its Recording State index, its Windows state and its track
    // folders), each built from file identities and SHA-256 digests, so that any change,
    // replacement, move or removal of one of them changes the version. A save refuses to
    // overwrite a destination whose version differs from the one seen at open or the last save.
    struct FileVersion
    {
        bool exists = false;  // something is at the destination
        bool package = false; // the destination is a folder
        std::string projectVersion;
        std::string recordingStateVersion;
        std::string windowsStateVersion;
        std::string workspaceStateVersion;
        std::optional<std::string> projectSha256;
        std::optional<std::string> indexSha256;
        std::optional<std::string> windowsStateSha256;
        std::optional<std::string> foldersSha256;

        // Member by member in the order above; an absent digest differs from a present one.
        [[nodiscard]] bool operator==(const FileVersion& other) const = default;
    };

    // How much automatic history "Project History" may keep. Reaching a limit exactly is within
    // it; both are greater than zero.
    struct HistoryLimits
    {
        std::uint64_t maxCheckpoints = 0;
        std::uint64_t maxBytes = 0;
    };

    // What recovery storage holds after retention ran: the managed checkpoints left, everything
    // else in "Project History" that is not managed, and private recovery directories that are
    // busy or were kept for review. `statusText` is empty when there is nothing to tell the
    // user and may begin with a space.
    struct RecoveryStorageStatus
    {
        std::uint64_t checkpoints = 0;
        std::uint64_t checkpointBytes = 0;
        std::uint64_t otherEntries = 0;
        std::uint64_t otherBytes = 0;
        std::uint64_t busyDirectories = 0;
        std::uint64_t busyBytes = 0;
        std::uint64_t preservedDirectories = 0;
        std::uint64_t preservedBytes = 0;
        bool overLimit = false;
        std::string statusText;

        [[nodiscard]] bool operator==(const RecoveryStorageStatus& other) const = default;
    };
};

} // namespace quillvane
