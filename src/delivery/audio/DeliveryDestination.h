#pragma once

#include <cstdint>
#include <filesystem>

namespace quillvane
{

// A destination file as a delivery saw it when it staged. Any difference at commit (existence
// included) means someone else wrote, replaced, created or removed it meanwhile. Every field is
// zero when nothing exists at the path.
struct DestinationSnapshot
{
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
    std::uint32_t type = 0; // file-type bits: regular file, folder or link
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const DestinationSnapshot&) const = default;
};

// Whether anything (of any type) exists at the path, a final link not followed. An inspection
// that fails for another reason than a missing path throws std::filesystem::filesystem_error
// "Inspect delivery destination".
[[nodiscard]] bool deliveryPathExists(const std::filesystem::path& path);

// The path's identity without following a final link; all zero when it is missing. Other
// failures throw std::system_error(errno, "Inspect audio destination").
[[nodiscard]] DestinationSnapshot inspectAudioDestination(const std::filesystem::path& path);

} // namespace quillvane
