#pragma once

#include "selfcheck/support/DocumentReads.h"

#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

namespace quillvane::desktop
{

class Workspace;

// What the loop control check shares between its two halves (LoopControlChecks.cpp: the window,
// the fixture song, the routines and the empty bars, the empty workspace and drawing the loop;
// LoopGestureSafetyChecks.cpp: gestures that must not edit, keys and stale contexts, clip loops,
// clip edges, review images and the compact layout). Every position is read afresh from the
// Timeline's current scale and scroll.
struct LoopControlFixture
{
    Workspace& workspace;
    juce::DocumentWindow& window;
    // The song every phase starts from: eight bars of 4/4, two "Notes" clips on track 0 (L at
    // 3,840, H at 15,360), an audio clip on `audioTrack` from 3,840 to 19,200, no loop range.
    const Song& original;
    int audioTrack = -1;
    std::string clipL;
    std::string clipH;
};

// Pumps the message loop in 10 ms slices (at least once) until neither a job nor a side-panel
// synchronisation is pending; "Loop UI preparation timed out." after more than 10,000 ms.
void waitForLoopUi(Workspace& workspace);
// A copy of the fixture song opened as a new document (new identity, empty history), track 0
// selected, no clip selected, looping off, the engine unloaded and the view reset and laid out.
void replaceLoopFixture(const LoopControlFixture& fixture);
// Mouse-down, drag and release on the loop ruler's lane from `startTick` to `endTick`, with
// `modifiers` held (the press and drag also carry the left button); then waitForLoopUi.
void dragLoopRuler(const LoopControlFixture& fixture, std::int64_t startTick, std::int64_t endTick,
                   juce::ModifierKeys modifiers);
// The ruler's point of a tick (the ruler stays put while the timeline scrolls), on its loop lane.
[[nodiscard]] juce::Point<float> rulerPoint(const Workspace& workspace, std::int64_t tick);
// The timeline's point of a tick, 30 pixels into the track's row (29 when it has no row).
[[nodiscard]] juce::Point<float> timelinePoint(const Workspace& workspace, std::int64_t tick, int trackIndex);
void setVisibleBars(Workspace& workspace, int bars);
void scrollTimeline(Workspace& workspace, int x, int y);
[[nodiscard]] const Song& currentSong(const Workspace& workspace);

// The second half of the check, on the workspace and document the first half leaves.
void runLoopGestureSafetyPhases(const LoopControlFixture& fixture);

} // namespace quillvane::desktop
