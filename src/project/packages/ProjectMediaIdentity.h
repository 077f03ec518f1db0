#pragma once

#include <cstdint>

namespace quillvane::io_detail
{

// What marks one stored media file as unchanged since it was last verified: the file layer's
// identity without its type. A file counts as the same, unchanged file only when all seven
// fields are equal.
struct ProjectMediaIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const ProjectMediaIdentity&) const = default;
};

} // namespace quillvane::io_detail
