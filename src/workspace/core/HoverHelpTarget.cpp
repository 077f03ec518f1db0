/*
 * Picks the component to explain on each tick and finds its help text. hoverHelpCandidate keeps
 * its attention in caller-held references between ticks and chooses between focus and mouse.
 * hoverHelpFor then walks up the parents from that candidate to the first tooltip within scope.
 */
#include "workspace/core/HoverHelpTarget.h"

#include <algorithm>

namespace quillvane::desktop
{
namespace
{

bool isOrIsInside(const juce::Component& component, const juce::Component& area)
{
    return &component == &area || area.isParentOf(&component);
}

} // namespace

juce::Component* hoverHelpCandidate(juce::Component* focused, juce::Component* underMouse,
                                    juce::Point<float> mouse, juce::WeakReference<juce::Component>& lastFocus,
                                    juce::Point<float>& lastMouse, bool& followsFocus)
{
    if (focused != lastFocus.get())
        followsFocus = true;
    // The mouse check runs after the focus check, so when both change in one tick, the component
    // under the mouse wins.
    if (mouse.x != lastMouse.x || mouse.y != lastMouse.y)
        followsFocus = false;
    lastFocus = focused;
    lastMouse = mouse;
    return followsFocus ? focused : underMouse;
}

std::optional<HoverHelp> hoverHelpFor(juce::Component* candidate, const juce::Component& workspace,
                                      std::span<const juce::Component* const> dockPanels,
                                      const juce::Component* readout)
{
    const auto inScope = [&](const juce::Component& component)
    {
        return isOrIsInside(component, workspace) ||
               std::any_of(dockPanels.begin(), dockPanels.end(),
                           [&](const juce::Component* panel)
                           { return panel != nullptr && isOrIsInside(component, *panel); });
    };
    for (juce::Component* component = candidate; component != nullptr;
         component = component->getParentComponent())
    {
        // The walk ends as soon as an ancestor lies outside the workspace and the dock panels, so
        // it never climbs past their roots; it also ends on entering the readout.
        if (!inScope(*component) || (readout != nullptr && isOrIsInside(*component, *readout)))
            return std::nullopt;
        // A tooltip client with an empty tooltip is passed over, and the walk goes on to its
        // parent.
        if (auto* client = dynamic_cast<juce::TooltipClient*>(component))
            if (const juce::String tooltip = client->getTooltip(); tooltip.isNotEmpty())
                return HoverHelp { component->getName().isEmpty() ? juce::String("Control help")
                                                                  : component->getName(),
                                   tooltip };
    }
    return std::nullopt;
}

} // namespace quillvane::desktop
