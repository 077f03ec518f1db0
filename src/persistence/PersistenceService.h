#pragma once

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
};

} // namespace quillvane
