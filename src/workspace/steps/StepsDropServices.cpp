/*
 * Drives the Workspace and its Steps editor for the sample-drop self-check: a fixture loader, a
 * function that scrolls a pad's row to the top and returns a point on it, and a wait for loading
 * to settle. The point is verified through the editor's own dropRowAt, so a layout that maps it to
 * another row throws instead of dropping onto the wrong pad.
 */
#include "workspace/steps/StepsDropServices.h"

#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"

#include <algorithm>
#include <stdexcept>

namespace quillvane::desktop
{

void loadStepsDropFixture(Workspace& workspace, Workspace::ChannelRack& editor, const Song& song)
{
    workspace.engine.unload();
    workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
    workspace.selectedTrackIndex = 0;
    workspace.selectedClipId.clear();
    workspace.selectedClipIds.clear();
    // Refreshed before reading the opened song so the clip selection below sees the new document.
    workspace.refresh();
    const Song& opened = workspace.documentSession.song();
    if (!opened.tracks.empty() && !opened.tracks.front().midiClips.empty())
        workspace.selectTimelineClip(0, opened.tracks.front().midiClips.front().id, false);
    workspace.setEditorPanel(5);
    editor.usedSoundsToggle.setToggleState(false, juce::dontSendNotification);
    editor.overview = false;
    editor.barsPerView = 1;
    editor.firstVisibleRow = 0;
    // rebuild runs after the view settings are set so it uses them; setSize then lays the editor
    // out at the fixture size.
    editor.rebuild();
    editor.setSize(600, 360);
}

juce::Point<int> stepsDropPoint(Workspace::ChannelRack& editor, int pitch, bool onRowHeader)
{
    const auto found = std::find(editor.rows.begin(), editor.rows.end(), pitch);
    if (found == editor.rows.end())
        throw std::runtime_error("The sample drop pad has no Steps row.");
    const int index = static_cast<int>(found - editor.rows.begin());
    // Scrolling the row to the top and re-laying out makes index - firstVisibleRow zero, so y is
    // half a row below the grid's top edge.
    editor.firstVisibleRow = index;
    editor.resized();
    const int y =
        (index - editor.firstVisibleRow) * editor.rowHeight + editor.rowHeight / 2 + editor.gridArea.getY();
    const int x = onRowHeader ? 20 : editor.gridArea.getX() + 20;
    if (editor.dropRowAt(x, y) != pitch)
        throw std::runtime_error("The sample drop coordinate resolved to a different scrolled drum row.");
    return { x, y };
}

void waitForStepsDrop(Workspace& workspace)
{
    // The JUCE millisecond counter serves as the clock.
    waitForStepsDrop(workspace, [] { return juce::Time::getMillisecondCounter(); });
}

void waitForStepsDrop(Workspace& workspace, const MillisecondClock& clock)
{
    // Both the atomic job flag and the panel-sync flag must be clear before the wait ends.
    dispatchMessagesUntil(
        [&] { return !workspace.jobRunning.load() && !workspace.panelSyncPending; }, 10, 10'000, clock,
        [] { throw std::runtime_error("The dropped sample did not finish loading within ten seconds."); });
}

} // namespace quillvane::desktop
