#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// Where a popup menu opens: under the control the user opened it from while that control shows,
// else at the mouse. Null stands for an opening that leaves no control to open under: a
// right-click (the menu opens at the click), a key, an item of another menu. A control that does
// not show (its panel hidden, or left out of a compact layout) still has bounds, and a menu placed
// there would open where nothing is.
[[nodiscard]] juce::PopupMenu::Options popupAt(juce::Component* opener);

} // namespace quillvane::desktop
