/*
 * Builds popup-menu options that anchor the menu to a showing opener, or else to a one-pixel area
 * at the current mouse position.
 */
#include "workspace/core/PopupPlacement.h"

namespace quillvane::desktop
{

juce::PopupMenu::Options popupAt(juce::Component* opener)
{
    if (opener != nullptr && opener->isShowing())
        return juce::PopupMenu::Options().withTargetComponent(opener);
    const auto mouse = juce::Desktop::getMousePosition();
    return juce::PopupMenu::Options().withTargetScreenArea({ mouse.x, mouse.y, 1, 1 });
}

} // namespace quillvane::desktop
