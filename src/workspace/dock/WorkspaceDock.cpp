// The dock state machine: which panels float in windows of their own, which docked editor shows
// below the timeline, and the four layout presets. Docked panels are shown and hidden by the
// layout alone (from browserVisible, editorVisible and editorMode); a floating panel's window is
// shown and hidden here and the layout never touches it.

#include "workspace/core/Workspace.h"

#include "workspace/commands/ToolbarRules.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/dock/StartPage.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/TempoGraph.h"

#include <algorithm>
#include <initializer_list>

namespace quillvane::desktop
{
namespace
{

// Indices into dockPanels, in the order of the panels array below: 1 is the piano roll and 5 the
// steps panel.
constexpr int pianoRollPanel = 1;
constexpr int stepsPanel = 5;
// Used only by setEditorPanel when it shrinks the timeline to make room for the steps panel.
constexpr int dividerThickness = 8;
constexpr int stepsPanelHeight = 310;

// 0 is the browser and 1-7 are the editors, the eight entries of dockPanels.
bool isPanelIndex(int index)
{
    return index >= 0 && index < 8;
}

} // namespace

void Workspace::initialiseDockPanels()
{
    // Every control the layout places is a child of the Workspace; the layout decides which show.
    for (juce::Component* child : std::initializer_list<juce::Component*> { &brandLabel,
                                                                            &homeButton,
                                                                            &layoutButton,
                                                                            &editorButton,
                                                                            &browserButton,
                                                                            &focusTimelineButton,
                                                                            &exportButton,
                                                                            &saveButton,
                                                                            &openButton,
                                                                            &newProjectButton,
                                                                            &projectNameLabel,
                                                                            &undoButton,
                                                                            &redoButton,
                                                                            &goToStartButton,
                                                                            &barBackButton,
                                                                            &stopButton,
                                                                            &playButton,
                                                                            &barForwardButton,
                                                                            &goToEndButton,
                                                                            &recordButton,
                                                                            &quickTakeButton,
                                                                            &loopToggle,
                                                                            &clickToggle,
                                                                            &audioMidiButton,
                                                                            &tempoMeterButton,
                                                                            &bpmLabel,
                                                                            &tempoSlider,
                                                                            &positionLabel,
                                                                            &positionModeLabel,
                                                                            &statusLine,
                                                                            &keyHintLabel,
                                                                            &focusEditorButton,
                                                                            &trackChooser,
                                                                            &pianoPanelButton,
                                                                            &soundPanelButton,
                                                                            &mixerPanelButton,
                                                                            &audioPanelButton,
                                                                            &stepsPanelButton,
                                                                            &automationPanelButton,
                                                                            &routingPanelButton,
                                                                            &clipMenuButton,
                                                                            &selectToolButton,
                                                                            &moveToolButton,
                                                                            &trimToolButton,
                                                                            &fadeToolButton,
                                                                            &splitToolButton,
                                                                            &eraseToolButton,
                                                                            &timelineSnapChooser,
                                                                            &tempoGraphButton,
                                                                            &barsVisibleChooser,
                                                                            &zoomLabel,
                                                                            &zoomSlider,
                                                                            &songPlaybackButton,
                                                                            &patternPlaybackButton,
                                                                            &duplicateClipsButton,
                                                                            &markersButton,
                                                                            &addBarsButton,
                                                                            &makeUniqueButton,
                                                                            &patternMenuButton,
                                                                            arrangementOverview.get(),
                                                                            &trackHeightSlider,
                                                                            &trackHeightLabel,
                                                                            &patternChooser,
                                                                            &tempoModeChooser,
                                                                            &tempoChooser,
                                                                            &tapTempoButton,
                                                                            &tempoCurveChooser,
                                                                            &tempoToolsButton,
                                                                            tempoGraph.get(),
                                                                            &trackList,
                                                                            loopRuler.get(),
                                                                            &timelineViewport })
        addAndMakeVisible(child);
    initialisePianoPanel();

    // This order fixes each panel's index: the browser is 0 and the editors 1-7, the values
    // editorMode holds. Each pointer is dereferenced, so browser, soundEditor, audioEditor,
    // channelRack, automationEditor and routingEditor must exist by now.
    const std::array<std::pair<const char*, juce::Component*>, 8> panels { {
        { "Browser", browser.get() },
        { "Piano roll", &pianoPanel },
        { "Sound", soundEditor.get() },
        { "Mixer", &mixerViewport },
        { "Audio", audioEditor.get() },
        { "Steps", channelRack.get() },
        { "Automation", automationEditor.get() },
        { "Routing", routingEditor.get() },
    } };
    for (std::size_t i = 0; i < panels.size(); ++i)
    {
        const int index = static_cast<int>(i);
        // The last argument is true only for the browser.
        auto panel = std::make_unique<DockPanel>(panels[i].first, *panels[i].second, *this, index == 0);
        // The toggle is posted so that the button has finished its click before the panel moves
        // into or out of a window.
        panel->onFloat = [this, index]
        {
            juce::MessageManager::callAsync(
                [target = juce::Component::SafePointer<Workspace>(this), index]
                {
                    // The floating state is read when the posted call runs rather than at the
                    // click, and the checks make the call do nothing if the Workspace or the panel
                    // is gone by then.
                    if (target != nullptr && target->dockPanels[static_cast<std::size_t>(index)] != nullptr)
                        target->floatPanel(
                            index, !target->dockPanels[static_cast<std::size_t>(index)]->isFloating());
                });
        };
        panel->onHide = [this, index] { hidePanel(index); };
        // A panel's keys are answered by the Workspace's keyPressed, so the same shortcuts apply
        // inside a panel.
        panel->onKey = [this](const juce::KeyPress& key) { return keyPressed(key); };
        dockPanels[i] = std::move(panel);
    }
    // Index 3 holds the mixer's viewport; when that panel resizes, the mixer is set to fill the
    // viewport's local bounds.
    dockPanels[3]->onResized = [this] { mixer->setBounds(mixerViewport.getLocalBounds()); };

    // Added hidden; the layout decides when each divider shows.
    addChildComponent(editorDivider);
    addChildComponent(browserDivider);
    editorDivider.onDrag = [this](juce::Point<int> screen)
    {
        // The drag arrives in screen coordinates and is converted to the Workspace's; when
        // timelineFractionForDrag gives no value the drag changes nothing, otherwise the new
        // fraction is stored and the layout rerun.
        const auto p = getLocalPoint(nullptr, screen);
        if (const auto fraction =
                timelineFractionForDrag(p.y, editorSplitArea.getY(), editorSplitArea.getHeight()))
        {
            timelineFraction = *fraction;
            resized();
        }
    };
    editorDivider.onDoubleClick = [this]
    {
        timelineFraction = 0.5f;
        resized();
    };
    browserDivider.onDrag = [this](juce::Point<int> screen)
    {
        // The pointer's x in Workspace coordinates and the Workspace's width go to
        // browserWidthForDrag, and its result is stored without further checks.
        browserWidth = browserWidthForDrag(getLocalPoint(nullptr, screen).x, getWidth());
        resized();
    };
    browserDivider.onDoubleClick = [this]
    {
        // The same default as WorkspaceLayoutSettings::browserWidth.
        browserWidth = 232;
        resized();
    };
}

// Examples with editorMode 1: hiding the floating Sound panel (2) hides its window and clears
// editorExpanded; hiding it while docked changes only editorExpanded; hiding the docked browser
// sets browserVisible false and returns before editorExpanded, leaving it alone.
void Workspace::hidePanel(int index)
{
    // Every panel change first closes the start page if it is open, which reopens the floating
    // windows it hid.
    showStartPage(false);
    if (!isPanelIndex(index) || dockPanels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *dockPanels[static_cast<std::size_t>(index)];
    // pianoViewGeneration goes up only when the piano roll is shown to the user at the moment it
    // is hidden.
    if (index == pianoRollPanel && panel.isShownToUser())
        ++pianoViewGeneration;
    if (panel.isFloating())
        panel.showWindow(false);
    else if (index == 0)
    {
        browserVisible = false;
        resized();
        return;
    }
    else if (index == editorMode)
        editorVisible = false;
    if (index > 0)
        editorExpanded = false;
    resized();
}

// setFloating gets an empty rectangle as its second argument. Examples with editorMode 1: floating
// the piano roll (1) clears editorVisible and editorExpanded; docking the Sound panel (2) makes it
// the visible docked editor; floating the Sound panel changes no flags, since it was not the
// docked editor. The browser is left visible whether it floats or docks.
void Workspace::floatPanel(int index, bool floating)
{
    showStartPage(false);
    if (!isPanelIndex(index) || dockPanels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *dockPanels[static_cast<std::size_t>(index)];
    // The piano roll's generation goes up only when its floating state actually changes.
    if (index == pianoRollPanel && panel.isFloating() != floating)
        ++pianoViewGeneration;
    panel.setFloating(floating, {});
    if (index == 0)
        browserVisible = true;
    else if (floating && index == editorMode)
    {
        editorVisible = false;
        editorExpanded = false;
    }
    else if (!floating)
    {
        editorMode = index;
        editorVisible = true;
    }
    resized();
}

// Showing returns right after the layout, so editorExpanded is kept; hiding any editor panel,
// floating or docked, clears it. Examples with editorMode 1: showing the docked Mixer (3) makes it
// the visible editor; hiding the docked Mixer while the piano roll is the editor changes only
// editorExpanded.
void Workspace::showPanel(int index, bool visible)
{
    showStartPage(false);
    if (!isPanelIndex(index) || dockPanels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *dockPanels[static_cast<std::size_t>(index)];
    if (index == pianoRollPanel && visible != panel.isShownToUser())
        ++pianoViewGeneration;
    if (panel.isFloating())
    {
        panel.showWindow(visible);
        if (visible)
        {
            resized();
            return;
        }
    }
    else
    {
        if (index == 0)
            browserVisible = visible;
        else
        {
            if (visible)
                editorMode = index;
            if (index == editorMode)
                editorVisible = visible;
        }
        if (visible)
        {
            resized();
            return;
        }
    }
    if (index > 0)
        editorExpanded = false;
    resized();
}

// A floating editor is only shown in its window and editorMode stays; otherwise the index becomes
// the visible docked editor.
void Workspace::setEditorPanel(int index)
{
    showStartPage(false);
    // Only editor indices 1-7 are accepted, and the range is checked before dockPanels is indexed.
    if (index < 1 || index > 7 || dockPanels[static_cast<std::size_t>(index)] == nullptr)
        return;
    DockPanel& panel = *dockPanels[static_cast<std::size_t>(index)];
    if (panel.isFloating())
    {
        panel.showWindow(true);
        return;
    }
    // Any change of docked editor while the piano roll is docked bumps pianoViewGeneration,
    // whether or not the piano roll is the one leaving or arriving.
    if (index != editorMode && !dockPanels[pianoRollPanel]->isFloating())
        ++pianoViewGeneration;
    // Opening the steps panel when it is not already the shown editor lays out once to measure it,
    // then, unless the editor is expanded, lowers timelineFraction so the panel gets about
    // stepsPanelHeight.
    if (index == stepsPanel && !(editorMode == stepsPanel && editorVisible))
    {
        editorMode = stepsPanel;
        editorVisible = true;
        resized();
        const int splitHeight = editorSplitArea.getHeight();
        if (!editorExpanded && splitHeight > 0 && panel.getHeight() < stepsPanelHeight)
        {
            // Example: a split area 808 high leaves 800 after the divider, so the fraction becomes
            // (800 - 310) / 800 = 0.6125; at 400 it is (392 - 310) / 392 ≈ 0.209, and below about
            // 365 the result is clamped to 0.15.
            const float area = static_cast<float>(std::max(1, splitHeight - dividerThickness));
            timelineFraction = std::max(0.15f, (area - static_cast<float>(stepsPanelHeight)) / area);
            resized();
        }
        return;
    }
    editorMode = index;
    editorVisible = true;
    resized();
}

bool Workspace::isPanelVisible(int index) const
{
    // Indices outside 0-7, or without a panel, count as not visible.
    if (!isPanelIndex(index) || dockPanels[static_cast<std::size_t>(index)] == nullptr)
        return false;
    return dockPanels[static_cast<std::size_t>(index)]->isShownToUser();
}

// Preset 3 resets everything and then takes preset 0's path; presets 0 and 3 show the docked
// browser and editor; 1 hides the browser, the docked editor and every panel's window; 2 hides the
// browser and expands the current editor, docking it first if it floats. Any other number only
// closes the start page and clears editorExpanded.
void Workspace::applyLayoutPreset(int preset)
{
    showStartPage(false);
    editorExpanded = false;
    const auto dock = [this](int index)
    {
        if (dockPanels[static_cast<std::size_t>(index)] != nullptr)
            dockPanels[static_cast<std::size_t>(index)]->setFloating(false, {});
    };
    // After every panel is docked and hidden, the layout shows only what the defaults ask for:
    // editor 1, browser width 232 and timeline fraction 0.55.
    if (preset == 3)
    {
        for (int i = 0; i < 8; ++i)
            dock(i);
        for (auto& panel : dockPanels)
            if (panel != nullptr)
                panel->setVisible(false);
        editorMode = 1;
        browserWidth = 232;
        timelineFraction = 0.55f;
    }
    if (preset == 0 || preset == 3)
    {
        dock(0);
        // Under preset 0 editorMode keeps its value, so the editor already chosen is the one
        // docked.
        dock(editorMode);
        browserVisible = true;
        editorVisible = true;
    }
    else if (preset == 1)
    {
        browserVisible = false;
        editorVisible = false;
        for (auto& panel : dockPanels)
            if (panel != nullptr)
                panel->showWindow(false);
    }
    else if (preset == 2)
    {
        browserVisible = false;
        DockPanel* current = dockPanels[static_cast<std::size_t>(editorMode)].get();
        if (current != nullptr && current->isFloating())
        {
            showStartPage(false);
            if (editorMode == pianoRollPanel)
                ++pianoViewGeneration;
            current->setFloating(false, {});
            editorVisible = true;
            resized();
        }
        editorVisible = true;
        editorExpanded = true;
    }
    resized();
}

// Opening the page records which floating windows were visible and hides them; closing reopens
// only those that still float, then clears the record. Asking for the current state returns at
// once, so the record is never overwritten.
void Workspace::showStartPage(bool show)
{
    if (startPage == nullptr || startPage->isVisible() == show)
        return;
    if (show)
    {
        for (std::size_t i = 0; i < dockPanels.size(); ++i)
        {
            DockPanel* panel = dockPanels[i].get();
            panelsHiddenByStartPage[i] =
                panel != nullptr && panel->isFloating() && panel->floatingWindow->isVisible();
            if (panelsHiddenByStartPage[i])
                panel->showWindow(false);
        }
        startPage->setVisible(true);
        // false raises the page above the Workspace's other children without taking keyboard
        // focus.
        startPage->toFront(false);
    }
    else
    {
        for (std::size_t i = 0; i < dockPanels.size(); ++i)
            if (panelsHiddenByStartPage[i] && dockPanels[i] != nullptr && dockPanels[i]->isFloating())
                dockPanels[i]->showWindow(true);
        panelsHiddenByStartPage.fill(false);
        startPage->setVisible(false);
    }
    // The home button's toggle follows the page without firing its click.
    homeButton.setToggleState(show, juce::dontSendNotification);
    resized();
}

} // namespace quillvane::desktop
