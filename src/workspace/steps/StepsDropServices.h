#pragma once

// What the Steps sample-drop self-check drives the editor with: a fixture song shown in Steps,
// the point of a pad's row, and the wait for a dropped sample to finish loading.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include <juce_graphics/juce_graphics.h>

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// Opens a copy of `song` in the Workspace (no project path, unsaved, the engine unloaded first),
// selects the first MIDI clip of the first track and shows Steps, one bar per view from the top
// row with every sound listed, at 600 x 360 pixels.
void loadStepsDropFixture(Workspace& workspace, Workspace::ChannelRack& editor, const Song& song);

// The middle of the row of `pitch` after scrolling it to the top: in its header (x 20) or 20
// pixels into the grid. Throws std::runtime_error when the pad has no row or the point resolves
// to another row.
[[nodiscard]] juce::Point<int> stepsDropPoint(Workspace::ChannelRack& editor, int pitch, bool onRowHeader);

// Runs the message loop in 10 ms slices until no job runs and no side-panel sync is pending;
// std::runtime_error after 10,000 ms.
void waitForStepsDrop(Workspace& workspace);
void waitForStepsDrop(Workspace& workspace, const MillisecondClock& clock);

} // namespace quillvane::desktop
