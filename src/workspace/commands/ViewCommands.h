#pragma once

#include <cstdint>

namespace quillvane::desktop
{

// The number of 4/4 bars that shows a whole arrangement ending at `endTick`: at least one, and a
// bar that the end only touches with one tick counts in full.
[[nodiscard]] int barsToFitArrangement(std::int64_t endTick) noexcept;

} // namespace quillvane::desktop
