// The Workspace's side of the layout file: what it restores at construction and saves at the
// end of its life and after an appearance or MIDI input choice. A headless Workspace (the
// self-checks) neither reads nor writes it.

#include "workspace/core/Workspace.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/dock/LayoutFile.h"

#include "shell/Appearance.h"

#include <exception>

namespace quillvane::desktop
{

// Returns without touching anything when headless or when no settings could be read, leaving the
// constructor's defaults in place. Otherwise the saved fields are copied in and resized() lays the
// Workspace out once with all of them.
void Workspace::restoreLayout()
{
    if (headless)
        return;
    const auto settings = readWorkspaceLayout(workspaceLayoutFile());
    if (!settings.has_value())
        return;

    hoverHelpVisible = settings->hoverHelp;
    // Goes through setAppearanceMode rather than a plain field, so the mode takes effect instead
    // of only being stored.
    setAppearanceMode(settings->appearance);
    increaseContrast = settings->increaseContrast;
    positionDisplayChooser.setSelectedId(settings->positionDisplay, juce::dontSendNotification);
    midiInputExplicit = settings->midiInputExplicit;
    midiInputName = settings->midiInputName;
    liveEngine.restoreMidiInputDevice(settings->midiInputIdentifier);
    // A saved recording input that setInput rejects falls back to the empty input, so a stale
    // choice cannot stop the Workspace from being built.
    try
    {
        audioRecorder.setInput(settings->recordingInput);
    }
    catch (const std::exception&)
    {
        audioRecorder.setInput({});
    }

    browserVisible = settings->browserVisible;
    editorVisible = settings->editorVisible;
    editorMode = settings->editorMode;
    browserWidth = settings->browserWidth;
    timelineFraction = settings->timelineFraction;

    // Saved panels match dockPanels by position. Only panels saved as floating are changed, and a
    // missing panel is skipped.
    for (std::size_t i = 0; i < dockPanels.size(); ++i)
    {
        const auto& saved = settings->panels[i];
        if (!saved.floating || dockPanels[i] == nullptr)
            continue;
        dockPanels[i]->setFloating(true, saved.bounds);
        dockPanels[i]->showWindow(saved.visible);
    }
    resized();
}

// Mirrors restoreLayout field for field, so each value written here is one that restoreLayout
// reads back.
void Workspace::saveLayout()
{
    if (headless)
        return;
    WorkspaceLayoutSettings settings;
    settings.hoverHelp = hoverHelpVisible;
    settings.appearance = appearanceMode();
    settings.increaseContrast = increaseContrast;
    settings.positionDisplay = positionDisplayChooser.getSelectedId();
    settings.browserVisible = browserVisible;
    settings.editorVisible = editorVisible;
    settings.editorMode = editorMode;
    settings.browserWidth = browserWidth;
    settings.timelineFraction = timelineFraction;
    settings.recordingInput = audioRecorder.input();
    settings.midiInputExplicit = midiInputExplicit;
    settings.midiInputIdentifier = liveEngine.midiInputDeviceId();
    settings.midiInputName = midiInputName;
    for (std::size_t i = 0; i < dockPanels.size(); ++i)
    {
        const DockPanel* panel = dockPanels[i].get();
        if (panel == nullptr)
            continue;
        auto& saved = settings.panels[i];
        saved.floating = panel->isFloating();
        // A panel hidden only by the start page is saved as visible, so it comes back next time.
        saved.visible = panel->isShownToUser() || panelsHiddenByStartPage[i];
        // A floating panel saves its window's current bounds; a docked one saves the floating
        // bounds it last had.
        saved.bounds = panel->isFloating() ? panel->floatingWindow->getBounds() : panel->floatingBounds;
    }
    writeWorkspaceLayout(workspaceLayoutFile(), settings);
}

} // namespace quillvane::desktop
