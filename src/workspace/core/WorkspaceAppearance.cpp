// The Workspace follows the process appearance (dark, light or the system's; increased
// contrast): the five colours the editors paint with, its look-and-feel, and every window and
// control it owns are re-coloured whenever the appearance word's generation moves.

#include "workspace/core/Workspace.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/timeline/Timeline.h"

#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeColours.h"

namespace quillvane::desktop
{
namespace
{

void recolourWindow(juce::DocumentWindow* window)
{
    if (window == nullptr)
        return;
    window->setBackgroundColour(opaquePaletteColour(palette::panel));
    applyThemeColours(*window);
    applyThemeProperties(*window);
}

} // namespace

void Workspace::applyAppearance()
{
    appliedAppearanceGeneration = appearanceGeneration();
    desktopWindowBackground = opaquePaletteColour(palette::windowBackground);
    desktopPanelBackground = opaquePaletteColour(palette::panel);
    desktopSubtleOutline = opaquePaletteColour(palette::subtleLine);
    desktopAccentColour = opaquePaletteColour(palette::accent);
    desktopTextColour = opaquePaletteColour(palette::text);

    DesktopTheme::applyPanelPalette(theme);
    applyThemeColours(*this);
    applyThemeProperties(*this);

    if (keyboardWindow != nullptr)
    {
        applyThemeColours(*keyboardWindow);
        applyThemeProperties(*keyboardWindow);
    }
    recolourWindow(workflowWindow.get());
    recolourWindow(undoHistoryWindow.get());
    recolourWindow(recentMidiWindow.get());
    // Floating dock panels are no children of the Workspace.
    for (auto& panel : dockPanels)
        if (panel != nullptr && panel->isFloating())
        {
            recolourWindow(panel->floatingWindow.get());
            panel->repaint();
        }

    // Track header, take and folder rows take their colours when they sync, so a row made under
    // the other appearance keeps text meant for the old background until it syncs again.
    if (timeline != nullptr && timeline->rowLayoutValid())
        trackList.updateContent();

    positionLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::displayText));
    positionModeLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::displayCaption));
    bpmLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::displayCaption));
    repaint();
}

void Workspace::checkSystemAppearance()
{
    const bool contrast = increaseContrast || systemHighContrastActive();
    setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), contrast);
    if (appliedAppearanceGeneration != appearanceGeneration())
        applyAppearance();
}

} // namespace quillvane::desktop
