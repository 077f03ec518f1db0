// The View commands: the layout presets and the panels, the timeline's zoom and track height,
// the tempo graph, the live keyboard, hover help and the appearance. None of them touches the
// document, so they run whether or not editing is allowed.

#include "workspace/commands/ViewCommands.h"

#include "workspace/core/Workspace.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/timeline/LoopRuler.h"

#include "document/model/Song.h"
#include "shell/Appearance.h"

#include <algorithm>
#include <cstddef>

namespace quillvane::desktop
{

int barsToFitArrangement(std::int64_t endTick) noexcept
{
    constexpr std::int64_t ticksPerBar = 3'840;
    // An end at or before one bar, including zero or a negative tick, still shows one bar.
    if (endTick <= ticksPerBar)
        return 1;
    // Rounds up: with endTick 3841, (3841 + 3839) / 3840 = 2 bars; with endTick 7680, 11519 / 3840
    // = 2 bars.
    const std::int64_t bars = (endTick + ticksPerBar - 1) / ticksPerBar;
    // The cap keeps the cast to int from overflowing for very long arrangements.
    return static_cast<int>(std::min<std::int64_t>(bars, 1'000'000));
}

bool Workspace::performViewCommand(int commandId)
{
    // Appearance and help keep the start page up, so its look can be judged as it changes.
    switch (commandId)
    {
        case 3064:
            hoverHelpVisible = !hoverHelpVisible;
            resized();
            return true;
        case 3060:
        case 3061:
        case 3062:
        case 3063:
            // Commands 3060 to 3062 pick appearance modes 0 to 2, and 3063 flips increased
            // contrast. All four then re-check the system appearance, apply the look and save the
            // layout.
            if (commandId == 3063)
                increaseContrast = !increaseContrast;
            else
                setAppearanceMode(commandId - 3060);
            checkSystemAppearance();
            applyAppearance();
            saveLayout();
            return true;
        default:
            break;
    }

    // Every command below hides the start page first, even one that is unknown and returns false.
    showStartPage(false);

    // Maps a block of eight ids to panels 0 to 7 and anything outside the block to -1. For
    // example, 3033 gives panel 3 in the float block.
    const auto panelOf = [](int id, int first) { return id >= first && id < first + 8 ? id - first : -1; };
    if (const int panel = panelOf(commandId, 3010); panel >= 0)
    {
        showPanel(panel, true);
        return true;
    }
    if (const int panel = panelOf(commandId, 3020); panel >= 0)
    {
        showPanel(panel, false);
        return true;
    }
    if (const int panel = panelOf(commandId, 3030); panel >= 0)
    {
        floatPanel(panel, true);
        // After floatPanel, a panel that really floats gets its window shown; otherwise it is
        // shown docked.
        DockPanel* dockPanel = dockPanels[static_cast<std::size_t>(panel)].get();
        if (dockPanel != nullptr && dockPanel->isFloating())
            dockPanel->showWindow(true);
        else
            showPanel(panel, true);
        return true;
    }
    if (const int panel = panelOf(commandId, 3040); panel >= 0)
    {
        floatPanel(panel, false);
        return true;
    }

    switch (commandId)
    {
        case 3000:
        case 3001:
        case 3002:
        case 3003:
            applyLayoutPreset(commandId - 3000);
            return true;
        case 3004:
        {
            // An editorMode with no dock panel is always shown; a known one toggles between shown
            // and hidden.
            const bool known = editorMode >= 0 && editorMode < static_cast<int>(dockPanels.size()) &&
                               dockPanels[static_cast<std::size_t>(editorMode)] != nullptr;
            showPanel(editorMode, !known || !isPanelVisible(editorMode));
            return true;
        }
        case 3005:
        {
            // The browser is dock panel 0. When it floats, its window is toggled; when it is
            // docked, browserVisible flips and resized() lays the workspace out again.
            DockPanel* browserDock = dockPanels[0].get();
            if (browserDock != nullptr && browserDock->isFloating())
                browserDock->showWindow(!browserDock->isShownToUser());
            else
                browserVisible = !browserVisible;
            resized();
            return true;
        }
        case 3006:
            if (onToggleFullScreen)
                onToggleFullScreen();
            return true;
        case 3050:
            tempoGraphVisible = !tempoGraphVisible;
            resized();
            return true;
        case 3051:
            setKeyboardVisible(!keyboardVisible);
            return true;
        case 3052:
            fitSong();
            return true;
        case 3053:
            // The factors 1.25 and 0.8 are reciprocal, so zooming in and then out returns to the
            // same value unless the slider's range clamped it. The change reaches listeners
            // asynchronously.
            zoomSlider.setValue(zoomSlider.getValue() * 1.25, juce::sendNotificationAsync);
            return true;
        case 3054:
            zoomSlider.setValue(zoomSlider.getValue() * 0.8, juce::sendNotificationAsync);
            return true;
        case 3055:
            // Track height steps by 8 pixels; the slider's own range limits the result.
            trackHeightSlider.setValue(trackHeightSlider.getValue() + 8.0, juce::sendNotificationAsync);
            return true;
        case 3056:
            trackHeightSlider.setValue(trackHeightSlider.getValue() - 8.0, juce::sendNotificationAsync);
            return true;
        default:
            return false;
    }
}

void Workspace::fitSong()
{
    // The fitted view replaces the one a loop-range drag measures against.
    if (loopRuler != nullptr)
        loopRuler->cancelGesture();
    barsVisible = barsToFitArrangement(arrangementEndTick(documentSession.song()));
    // Zoom returns to 1 without notifying listeners, so only the bar count sets the scale.
    zoomSlider.setValue(1.0, juce::dontSendNotification);
    // Id 0 clears the chooser's selection, so the "Fit song" text can show instead of a preset.
    barsVisibleChooser.setSelectedId(0, juce::dontSendNotification);
    barsVisibleChooser.setText("Fit song", juce::dontSendNotification);
    resized();
    // The timeline scrolls back to its start horizontally and keeps its vertical position.
    timelineViewport.setViewPosition(0, timelineViewport.getViewPositionY());
}

} // namespace quillvane::desktop
