/*
 * Splits a rectangle into the keyboard window's areas with 6 to 8 px insets: a control row of at
 * most 28 px, a hint band of at most 38 px and the keys below, every size clamped at zero.
 */
#include "workspace/pianoroll/KeyboardPanelLayout.h"

#include <algorithm>

namespace quillvane::desktop
{

KeyboardPanelLayout keyboardPanelLayout(juce::Rectangle<int> bounds)
{
    const int x = bounds.getX();
    const int y = bounds.getY();
    const int height = std::max(0, bounds.getHeight() - 12);
    const int row = std::min(height, 28);
    const int controlHeight = std::max(0, row - 4);
    const int width = std::max(0, bounds.getWidth() - 12);
    const int button = std::min(width, 105);

    KeyboardPanelLayout layout;
    layout.refresh = { x + width - button + 8, y + 8, std::max(0, button - 4), controlHeight };
    // The chooser gets width only when at least 5 px remain beside the button.
    layout.input = { x + 8, y + 8, width - button >= 5 ? width - button - 4 : 0, controlHeight };
    const int hint = std::min(height - row, 38);
    layout.hint = { x + 6, y + row + 6, width, hint };
    layout.keys = { x + 6, y + row + hint + 6, width, height - row - hint };
    return layout;
}

} // namespace quillvane::desktop
