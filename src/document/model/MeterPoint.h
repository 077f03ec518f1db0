#pragma once

#include <cstdint>
#include <vector>

namespace quillvane
{

// One time signature placed at a tick, in a song's or a pattern's meter list.
struct MeterPoint
{
    std::int64_t tick = 0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    // Beat groups the metronome counts as one, in beats of 3840 / denominator ticks; empty = no
    // grouping.
    std::vector<std::int32_t> clickGroups;

    bool operator==(const MeterPoint&) const = default;
};

} // namespace quillvane
