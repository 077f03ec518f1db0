// The Steps playhead, which the Workspace's tick drives, and the Focus Steps layout switch.

#include "workspace/dock/DockPanel.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{

// Finds the playhead's tick inside the focused pattern, then the bar that holds it and its step
// column, and repaints only when the bar or column changes.
void Workspace::ChannelRack::followPlayhead()
{
    // Returns early while hidden or mid-gesture, so a drag is never cut off by a rebuild.
    if (!isShowing() || gestureContext.has_value())
        return;
    if (!isViewCurrent())
        rebuild();

    std::int64_t a = -1;
    int b = -1;
    const MidiPattern* pattern = workspace.pianoRoll->focusedPattern();
    const Track* track = workspace.selectedTrack();
    if (pattern != nullptr && track != nullptr)
    {
        // An installed songTickSource takes priority over the engine; if it gives no tick, the
        // tick stays -1 and nothing is marked as playing.
        if (songTickSource)
        {
            if (const auto songTick = songTickSource(); songTick.has_value())
                a = playingPatternTick(*track, *pattern, workspace.selectedClipId, *songTick);
        }
        else if (workspace.engine.isPlaying() && !workspace.engine.isCountingIn())
        {
            const double seconds = workspace.engine.positionSeconds();
            if (workspace.patternPlayback)
                a = static_cast<std::int64_t>(seconds * 960.0 * workspace.patternPlaybackBpm / 60.0);
            else
                a = playingPatternTick(*track, *pattern, workspace.selectedClipId,
                                       workspace.documentSession.song().tickAtSeconds(seconds));
        }
        // Bars are half-open ranges, so a tick equal to a bar's end belongs to the next bar.
        if (a >= 0)
            for (std::size_t i = 0; i < bars.size(); ++i)
                if (bars[i].start <= a && a < bars[i].end)
                {
                    b = static_cast<int>(i);
                    break;
                }
    }

    const bool following = followPlayheadToggle.getToggleState();
    // Turns the page only when the playing bar falls outside it: with pageStartBar 4 and
    // barsPerView 4, bars 4 to 7 stay put and bar 8 flips the page.
    if (following && b >= 0 && (b < pageStartBar() || b > pageStartBar() + barsPerView - 1))
    {
        focusedBar = b;
        selectedStep = -1;
        firstVisibleStep = 0;
        rebuild();
        scrollToFocusedBar();
    }

    const int c = a >= 0 ? desktop::playingColumn(steps, bars, a) : -1;
    // Skips the relayout and repaint when the playing position has not changed.
    if (b == playingBar && c == playingStep)
        return;
    playingBar = b;
    playingStep = c;
    if (following && !overview && c >= 0)
    {
        // This is the count of whole visible steps, at least 1: 400 px of grid at 25 px per step
        // gives 16.
        const int visible =
            std::max(1, static_cast<int>(static_cast<float>(gridArea.getWidth()) / stepWidth));
        if (c < firstVisibleStep || c >= firstVisibleStep + visible)
        {
            firstVisibleStep = c;
            layOut();
            updateStatus(true);
        }
    }
    colourBarButtons();
    repaint();
}

void Workspace::ChannelRack::toggleFocusLayout()
{
    // The same index is both the dock slot and the editorMode value.
    constexpr int stepsPanel = 5;
    if (const auto& dock = workspace.dockPanels[stepsPanel]; dock != nullptr && dock->isFloating())
        workspace.floatPanel(stepsPanel, false);
    // Restores the layout only if the editor is still expanded; otherwise it enters focus again
    // and re-saves the browser state.
    if (focusLayout && workspace.editorExpanded)
    {
        workspace.browserVisible = savedBrowserVisible;
        workspace.editorExpanded = false;
        focusLayout = false;
    }
    else
    {
        savedBrowserVisible = workspace.browserVisible;
        workspace.browserVisible = false;
        workspace.editorVisible = true;
        workspace.editorMode = stepsPanel;
        workspace.editorExpanded = true;
        focusLayout = true;
    }
    // The workspace is resized first, so layOut works from the new bounds.
    workspace.resized();
    layOut();
}

} // namespace quillvane::desktop
