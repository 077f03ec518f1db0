#pragma once

#include <cstdint>
#include <string_view>

namespace quillvane
{

struct Song;

// Reads a typed "bar.beat.tick" position (bar and beat from 1, tick from 0; "5" reads as 5.1.0
// and "5.3" as 5.3.0) through the song's meters: the beat is 3840 / denominator ticks of the
// meter in force at the start of the bar. The result lies inside the arrangement, its end
// included. Refusals are std::invalid_argument with the user's text; they speak of a recording
// position because recording setup reads its positions with the same rule.
[[nodiscard]] std::int64_t parseBarBeatTick(const Song& song, std::string_view text);

} // namespace quillvane
