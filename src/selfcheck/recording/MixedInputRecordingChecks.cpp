// Stand-in until this check is built: it fails with the name of what is missing, so the
// recording workflow check cannot pass without it.

#include "selfcheck/recording/RecordingWorkflowChecks.h"

#include <stdexcept>

namespace quillvane::desktop
{
void checkMixedInputsAndCountIn(RecordingWorkflowRun&)
{
    throw std::runtime_error("The recording workflow self-check is not built yet.");
}

void checkCountInGraphLossAndPublication(RecordingWorkflowRun&)
{
    throw std::runtime_error("The recording workflow self-check is not built yet.");
}
} // namespace quillvane::desktop
