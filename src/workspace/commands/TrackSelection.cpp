// Which track the editors work on, which timeline tool the timeline uses, the automation toggle,
// the Record command and putting the views back at their start for another project.

#include "workspace/commands/TimelineTools.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"

#include <array>
#include <cstddef>
#include <utility>

namespace quillvane::desktop
{

void Workspace::selectTrack(int index)
{
    // Out-of-range indices and a refused edit state are ignored. Selecting the track that is
    // already selected still updates the engine and refreshes the view.
    if (!editingAllowed() || index < 0 ||
        static_cast<std::size_t>(index) >= documentSession.song().tracks.size())
        return;
    // Held keys, live notes and the clip selections are dropped only when the index really
    // changes, so reselecting the same track keeps them.
    if (index != selectedTrackIndex)
    {
        // What sounded or was selected belongs to the track being left.
        pianoKeys->releaseAuditionedKey();
        liveEngine.releaseLiveNotes();
        selectedClipId.clear();
        selectedClipIds.clear();
        timelineClipSelection.clear();
    }
    selectedTrackIndex = index;
    // The pattern being auditioned and the live MIDI input both follow the selected track.
    if (patternPlayback)
        attempt([this] { updateEngine(); });
    // The track inputs are only reapplied while an engine is loaded.
    if (engine.isLoaded())
        attempt([this] { applyTrackInputs(false, false); });
    refresh();
}

void Workspace::selectedRowsChanged(int lastRowSelected)
{
    // A negative row (nothing selected) and rows past the end are ignored, as is a missing
    // timeline.
    if (timeline == nullptr || lastRowSelected < 0 || lastRowSelected >= timeline->rowCount())
        return;
    const TimelineRowInfo& row = timeline->rowLayout.rows[static_cast<std::size_t>(lastRowSelected)];
    // Rows that are not track rows change nothing. The same track is not reselected, so clicking
    // its row again does not refresh the views.
    if (row.isTrackRow() && row.trackIndex != selectedTrackIndex)
        selectTrack(row.trackIndex);
}

void Workspace::selectTimelineTool(int tool)
{
    // An unknown tool number leaves the current tool in place.
    if (timelineToolByNumber(tool) == nullptr)
        return;
    // A tool that needs an audio track is refused unless the selected track's trackKind is 1. The
    // status line then explains why, and the tool, its buttons and the gestures stay as they were.
    if (timelineToolNeedsAudioTrack(tool))
        if (const Track* track = selectedTrack(); track == nullptr || track->trackKind != 1)
        {
            statusLine.setText(juce::String(std::string(audioTrackToolRefusal)), juce::dontSendNotification);
            return;
        }
    // Gestures half-done under the old tool are ended before the switch, so they cannot finish
    // under the new one.
    timeline->abandonGestures();
    timelineTool = tool;
    const std::array<std::pair<juce::Button*, int>, 6> buttons { {
        { &selectToolButton, 1 },
        { &trimToolButton, 2 },
        { &fadeToolButton, 3 },
        { &splitToolButton, 4 },
        { &eraseToolButton, 5 },
        { &moveToolButton, 6 },
    } };
    // The button whose number equals `tool` is switched on and the others off; no notification is
    // sent, so this does not call back into the selection.
    for (const auto& [button, number] : buttons)
        button->setToggleState(number == tool, juce::dontSendNotification);
    statusLine.setText(juce::String::fromUTF8(timelineToolStatusText(tool).c_str()),
                       juce::dontSendNotification);
    timeline->repaint();
}

void Workspace::Timeline::abandonGestures()
{
    endMarquee();
    // The automation point selection is reset only when a point drag was in progress.
    if (automationPointDrag)
        owner.automationEditor->resetPointSelection();
    automationPointDrag = false;
}

void Workspace::Timeline::toggleAutomation(int trackIndex)
{
    // A point drag in progress is dropped before the lanes can change under it.
    if (automationPointDrag)
    {
        owner.automationEditor->resetPointSelection();
        automationPointDrag = false;
    }
    // Clicking another track's toggle always shows automation, while the selected track or -1
    // flips it. For example, with automation visible on track 2, clicking track 3 keeps it visible
    // on 3, and clicking 2 hides it.
    if (trackIndex >= 0 && trackIndex != owner.selectedTrackIndex)
    {
        owner.selectTrack(trackIndex);
        automationVisible = true;
    }
    else
    {
        if (trackIndex >= 0)
            owner.selectTrack(trackIndex);
        automationVisible = !automationVisible;
    }
    // Runs after selectTrack, so the lanes describe the newly selected track.
    owner.automationEditor->refreshLanes();
    owner.statusLine.setText(automationVisible
                                 ? "Track automation visible. Click its heading for lane controls; "
                                   "drag points to edit. Press A to return to clips."
                                 : "Track automation hidden.",
                             juce::dontSendNotification);
    repaint();
    owner.trackList.repaint();
}

void Workspace::toggleTrackRecording()
{
    // Any browser preview stops before recording starts or stops.
    browser->stopPreview(true, true);
    if (trackRecording != nullptr)
        stopTrackRecording();
    else
        startTrackRecording();
}

void Workspace::resetView()
{
    stopTakePreview(false);
    patternPlayback = false;
    loopEnabled = false;
    savedSongPosition = 0.0;
    loopToggle.setToggleState(false, juce::dontSendNotification);
    keyboardState.reset();
    timelineViewport.setViewPosition(0, 0);
    // The timeline goes back to its origin, while the piano roll keeps its vertical scroll and
    // only returns to the left edge.
    pianoViewport.setViewPosition(0, pianoViewport.getViewPositionY());
}

} // namespace quillvane::desktop
