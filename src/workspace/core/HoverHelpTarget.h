#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <span>

namespace quillvane::desktop
{

// What the hover help shows for a control: its name (or "Control help") and its tooltip.
struct HoverHelp
{
    juce::String title;
    juce::String text;

    bool operator==(const HoverHelp&) const = default;
};

// The control to explain this tick: the focused one once the keyboard focus moved, until the
// mouse moves again; else the one under the mouse. Updates the attention for the next tick.
[[nodiscard]] juce::Component* hoverHelpCandidate(juce::Component* focused, juce::Component* underMouse,
                                                  juce::Point<float> mouse,
                                                  juce::WeakReference<juce::Component>& lastFocus,
                                                  juce::Point<float>& lastMouse, bool& followsFocus);

// The help for the candidate: the first component from it upwards with a tooltip, titled with
// its name. Nothing (the readout keeps what it shows) for a candidate in the readout itself,
// outside the Workspace and its dock panels (docked or floating), or without a tooltip on the
// way up.
[[nodiscard]] std::optional<HoverHelp> hoverHelpFor(juce::Component* candidate,
                                                    const juce::Component& workspace,
                                                    std::span<const juce::Component* const> dockPanels,
                                                    const juce::Component* readout);

} // namespace quillvane::desktop
