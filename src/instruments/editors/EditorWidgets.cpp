/*
 * Holds the helpers the built-in editors share: a test for whether a widget is being edited, which
 * counts keyboard focus anywhere in its subtree as well as an open label editor, the card painter,
 * pad colouring and the throttled system-appearance poll. FollowedChoice's show and picked share
 * shownId: show moves the box only while it still displays what show last put there, and picked
 * adopts whatever the user chose.
 */
#include "instruments/editors/EditorWidgets.h"

#include "instruments/editors/HoverHelp.h"
#include "shell/Appearance.h"
#include "shell/PaletteColours.h"
#include "shell/TextEntry.h"
#include "shell/ThemeProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace quillvane
{
namespace
{

bool hasOpenTextEditor(const juce::Component& component)
{
    // Asks anyInComponentTree whether some component in the tree is a juce::Label with its inline
    // text editor open; components of any other type count as not editing.
    return anyInComponentTree(component,
                              [](const juce::Component& c)
                              {
                                  const auto* label = dynamic_cast<const juce::Label*>(&c);
                                  return label != nullptr && label->isBeingEdited();
                              });
}

} // namespace

bool isHoveredWithin(const juce::Component& hovered, const juce::Component& widget)
{
    return &hovered == &widget || widget.isParentOf(&hovered);
}

bool isBeingEdited(const juce::Component& component)
{
    // Passing true to hasKeyboardFocus also counts focus held by any child component.
    return component.hasKeyboardFocus(true) || hasOpenTextEditor(component);
}

void paintControlPanel(juce::Graphics& g, juce::Rectangle<float> area)
{
    constexpr float corner = 10.0f;
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRoundedRectangle(area, corner);
    g.setColour(opaquePaletteColour(isIncreasedContrast() ? palette::outline : palette::subtleLine));
    g.drawRoundedRectangle(area, corner, 1.0f);
}

void FollowedChoice::show(int itemId)
{
    // Example: with shownId 5 and the box showing 5, show(7) selects 7 and records it; if the user
    // has just picked 3, the box shows 3, so show returns and leaves the pick alone until picked
    // records it.
    if (box.getSelectedId() != shownId)
        return;
    box.setSelectedId(itemId, juce::dontSendNotification);
    shownId = itemId;
}

void FollowedChoice::picked()
{
    shownId = box.getSelectedId();
}

void colourPadButtons(std::span<juce::TextButton> pads, int selectedPad)
{
    for (std::size_t pad = 0; pad < pads.size(); ++pad)
    {
        juce::TextButton& button = pads[pad];
        // A selectedPad outside the span, such as -1, leaves every pad unselected.
        const bool selected = static_cast<int>(pad) == selectedPad;
        button.getProperties().set(theme::selected, selected);
        button.setColour(juce::TextButton::buttonColourId,
                         opaquePaletteColour(selected ? palette::accent : palette::controlSurface));
        button.setColour(juce::TextButton::textColourOffId,
                         opaquePaletteColour(selected ? palette::textOnAccent : palette::text));
    }
}

void pollSystemAppearance(double& lastPoll)
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // lastPoll moves only when the system is actually asked, so the calls in between cost one
    // clock read.
    if (desktopOwnsAppearance() || now - lastPoll < 1'000.0)
        return;
    lastPoll = now;
    setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), false);
}

juce::Rectangle<float> controlCardArea(const juce::Component& cell)
{
    constexpr float inset = 3.0f;
    const auto bounds = cell.getLocalBounds().toFloat();
    // Example: a 100 x 40 cell gives (3, 3, 94, 34); a cell 4 wide gives width 0 rather than -2.
    return { bounds.getX() + inset, bounds.getY() + inset, std::max(0.0f, bounds.getWidth() - 2.0f * inset),
             std::max(0.0f, bounds.getHeight() - 2.0f * inset) };
}

} // namespace quillvane
