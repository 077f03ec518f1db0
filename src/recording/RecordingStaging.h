#pragma once

#include "platform/ExclusiveLockFile.h"

#include <filesystem>

namespace quillvane
{

// Removes a staging tree (never following a link inside it); errors are ignored.
void removeRecordingStaging(const std::filesystem::path& staging) noexcept;

// The private staging directory of a Recording State publication: ".quillvane-recording-XXXXXX"
// (six random letters or digits) in the folder that holds the project, so its entries reach the
// Recording State folder by renames on one volume. It holds its ".lock" for its whole life and
// removes the whole tree when it is destroyed.
class RecordingStaging
{
public:
    RecordingStaging() noexcept = default;
    RecordingStaging(std::filesystem::path folder, platform::ExclusiveLockFile lock) noexcept;
    RecordingStaging(RecordingStaging&& other) noexcept;
    RecordingStaging& operator=(RecordingStaging&& other) noexcept;
    RecordingStaging(const RecordingStaging&) = delete;
    RecordingStaging& operator=(const RecordingStaging&) = delete;
    ~RecordingStaging();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return folder; }

private:
    void remove() noexcept;

    std::filesystem::path folder;
    platform::ExclusiveLockFile lock;
};

// requireRecordingDirectory on `parent`, removes abandoned private folders beside it, then makes
// a new staging directory there (0700). std::system_error "Create private Recording State
// staging" when none can be made or locked.
[[nodiscard]] RecordingStaging createRecordingStaging(const std::filesystem::path& parent);

} // namespace quillvane
