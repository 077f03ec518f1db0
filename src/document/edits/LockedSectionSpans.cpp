/*
 * Collects the locked sections' tick spans sorted by start, with a running maximum of their ends,
 * so touches answers an overlap query with one binary search.
 */
#include "document/edits/LockedSectionSpans.h"

#include "document/model/Song.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillvane
{

LockedSectionSpans::LockedSectionSpans(const Song& song)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const auto& section : song.sections)
        if (section.locked)
            spans.emplace_back(song.sectionStartTick(section), song.sectionEndTick(section));
    std::sort(spans.begin(), spans.end());
    starts.reserve(spans.size());
    reachedEnds.reserve(spans.size());
    auto reached = std::numeric_limits<std::int64_t>::min();
    for (const auto& [start, end] : spans)
    {
        // Running maximum: for spans [0,10) and [5,8) the reached ends are 10 and 10, so a short
        // section inside a longer one never hides the longer one's reach.
        reached = std::max(reached, end);
        starts.push_back(start);
        reachedEnds.push_back(reached);
    }
}

bool LockedSectionSpans::touches(std::int64_t start, std::int64_t length) const noexcept
{
    std::int64_t end = 0;
    if (__builtin_add_overflow(start, length, &end))
        end =
            length > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    // The sections that start before the span ends; one of them must end after it starts.
    const auto before = std::lower_bound(starts.begin(), starts.end(), end) - starts.begin();
    return before > 0 && reachedEnds[static_cast<std::size_t>(before - 1)] > start;
}

} // namespace quillvane
