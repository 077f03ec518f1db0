#pragma once

#include <cstdint>
#include <vector>

namespace quillvane
{

struct Song;

// The spans of a song's locked sections, prepared once so that many notes can be tested
// against them in O(log sections) each.
class LockedSectionSpans
{
public:
    explicit LockedSectionSpans(const Song& song);

    // Whether [start, start + length) meets a locked section's [start, end): section start <
    // span end and section end > span start. The span's end saturates.
    [[nodiscard]] bool touches(std::int64_t start, std::int64_t length) const noexcept;

private:
    std::vector<std::int64_t> starts;      // ascending
    std::vector<std::int64_t> reachedEnds; // the largest end among the sections up to each start
};

} // namespace quillvane
