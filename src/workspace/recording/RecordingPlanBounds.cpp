#include "workspace/recording/RecordingPlanBounds.h"

#include "recording/plan/RecordingPlan.h"

namespace quillvane::desktop
{

RecordingBounds recordingBounds(const RecordingPlan& plan) noexcept
{
    RecordingBounds bounds;
    bounds.punch = plan.punch;
    bounds.loop = plan.loop;
    bounds.punchIn = plan.punchIn;
    bounds.punchOut = plan.punchOut;
    bounds.loopIn = plan.loopStart;
    bounds.loopOut = plan.loopEnd;
    bounds.maximumPasses = plan.passes;
    // Every take ends by itself at its resolved end. A MIDI-only take without punch or loop has
    // no audio frame limit and no window, so without this it would run on past the arrangement
    // end, where nothing it captured could be placed.
    bounds.boundedTake = true;
    return bounds;
}

} // namespace quillvane::desktop
