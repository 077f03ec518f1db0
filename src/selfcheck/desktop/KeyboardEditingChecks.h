#pragma once

// What the two halves of the keyboard, copying and monitoring check share: the keyboard and
// editing tool phases (KeyboardEditingChecks.cpp) and the track deletion, monitoring, side key
// and Browser preview phases (TrackDeletionMonitoringChecks.cpp), on one headless Workspace.

namespace quillvane::desktop
{

class Workspace;

// Pumps the message loop until the Workspace's background job has ended (at least once);
// throws "Feedback regression worker timed out." after 10,000 ms or more.
void waitForFeedbackWorker(Workspace& workspace);

} // namespace quillvane::desktop
