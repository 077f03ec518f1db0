#pragma once

#include <cstdint>

namespace quillvane
{

struct Song;
struct RecordingPlan;

// The two-hour rule: how many audio frames the whole recording covers at the rate, every pass
// included, counted from tick positions rounded to whole frames. Refuses with
// std::invalid_argument a rate that is not finite and positive, a range without a frame, passes
// that together run past floor(rate x 7200) frames, and a single range that does. Record counts
// at the engine's rate; Recording Setup counts at 48,000 frames a second.
[[nodiscard]] std::uint64_t recordingFrameCount(const Song& song, const RecordingPlan& plan, double rate);

} // namespace quillvane
