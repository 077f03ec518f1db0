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
    bounds.boundedTake = !plan.unbounded;
    return bounds;
}

} // namespace quillvane::desktop
