#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quillvane
{

// Items that recording adds to a song get readable numbered ids ("recorded-clip-3"): the prefix
// followed by the first decimal n = 1, 2, 3 ... whose id is not in `used`. The id is added to
// `used` before it is returned, so several ids drawn from one set for one change never collide.
// The comp builders name their patterns, clips and kept passages the same way.
[[nodiscard]] std::string uniqueRecordedId(std::string_view prefix, std::set<std::string>& used);

} // namespace quillvane
