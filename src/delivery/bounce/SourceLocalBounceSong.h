#pragma once

namespace quillvane
{

struct MidiBouncePlan;
struct Song;

// The engine-only song a source-local bounce renders from. Selected pattern notes play through
// the pattern playback song, whose clock starts at pattern tick 0; what the rest of the
// arrangement plays while the chosen placement sounds comes along, cut to the placement's window
// and moved to pattern time: the other tracks' notes and controllers (controller values set
// before the window restated at its start), the routing, the frozen links and the automation.
// Without an arrangement song the plan's own song is returned in its engine form. The plan and
// its songs are only read; the refusals of the kit mix and the automation copy pass through.
[[nodiscard]] Song sourceLocalBounceSong(const MidiBouncePlan& plan);

} // namespace quillvane
