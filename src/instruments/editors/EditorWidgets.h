#pragma once

#include <juce_graphics/juce_graphics.h>

#include <span>

namespace juce
{
class ComboBox;
class Component;
class TextButton;
} // namespace juce

namespace quillvane
{

// Small pieces the editors of the built-in sounds share.

// True while the user is typing into the component (it or a descendant is a label whose text
// editor is open) or while it or one of its descendants holds the keyboard focus: a periodic
// refresh then leaves its value alone so that it does not overwrite what is being typed.
[[nodiscard]] bool isBeingEdited(const juce::Component& component);

// The rounded card behind every parameter control and the other cells of a parameter grid:
// panel colour, with the subtle outline (the strong one in increased contrast).
void paintControlPanel(juce::Graphics& g, juce::Rectangle<float> area);

// A list that a periodic pass keeps in step with a value. JUCE tells a list's owner about the
// user's pick only later, from the message loop; a pass that ran in between and selected the old
// value again would lose the pick. So the follower remembers what it last showed, and a
// different selection is a pick on its way, which it leaves alone until the box's change handler
// reports it (picked).
class FollowedChoice
{
public:
    explicit FollowedChoice(juce::ComboBox& followed) noexcept
        : box(followed)
    {
    }

    // Selects the item without notification, unless a pick is still on its way.
    void show(int itemId);
    // The box's change handler calls this first: the selection is the user's, and now shown.
    void picked();

private:
    juce::ComboBox& box;
    int shownId = 0;
};

// Drum pads as buttons: the selected one carries the "quillvane.selected" property and the accent
// colours, the others the control surface.
void colourPadButtons(std::span<juce::TextButton> pads, int selectedPad);

// In a program without the desktop workspace, hands the system's dark mode to the appearance,
// asking at most once a second (`lastPoll`: the high-resolution milliseconds of the last ask).
void pollSystemAppearance(double& lastPoll);

// Where a grid cell draws its card: its local bounds inset by 3 on every side (never negative).
[[nodiscard]] juce::Rectangle<float> controlCardArea(const juce::Component& cell);

} // namespace quillvane
