#pragma once

// The sub-checks of the recording workflow check, in the order the check runs them. Each
// throws std::runtime_error with the broken rule (or lets the failing operation's exception
// through) and returns normally when everything held. Message thread only.

namespace quillvane
{
struct RecordingComp;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;
struct RecordingWorkflowRun;

// On W: a linked recording with a count-in cancelled before the music starts.
void checkMixedInputsAndCountIn(RecordingWorkflowRun& run);
// Graph loss after a completed count-in (three variants on Workspaces of their own), then on W
// a linked recording whose publication is cancelled and retried into one paired Undo step;
// leaves that recording and its companion in `run`.
void checkCountInGraphLossAndPublication(RecordingWorkflowRun& run);

// On W, after the published recording: the take editor refreshes cleanly after an unrelated
// edit and keeps a private draft when the project changes under it.
void checkCleanCompRefreshAndStaleDraft(RecordingWorkflowRun& run);
// On W: a recording whose recovery save fails stays pending and succeeds on retry; MIDI
// recording works afterwards.
void checkFailedRecoverySaveAndRetry(RecordingWorkflowRun& run);
// On a Workspace of its own: a take that failed before capturing anything releases the inputs.
void checkEmptyFailedTake(RecordingWorkflowRun& run);

// Punch-in/out inside a 96-tick loop, one pass or two linked passes; the two-pass run goes on
// to comps, the comp window's close and reopen, and the take actions.
void checkPunchAndLoopRecording(RecordingWorkflowRun& run, bool linkedPasses);
void compCloseReopenCheck(Workspace& workspace, const RecordingComp& draft);
void runTakeActionChecks(Workspace& workspace);
void runLegacyTakeEditorChecks(Workspace& workspace);

// Three four-bar loop passes set up through Recording Setup, then a comp of the first pass;
// runs the inline take control checks on its recording.
void checkThreePassLoopRecording(RecordingWorkflowRun& run);
// A held MIDI note recorded without loop or punch ends and publishes by itself at the song end.
void checkLinearMidiAtSongEnd(RecordingWorkflowRun& run);
// The timeline's inline take controls on a copy of `workspace`'s recorded song and recordings.
void runInlineRecordingControlChecks(Workspace& workspace);

} // namespace quillvane::desktop
