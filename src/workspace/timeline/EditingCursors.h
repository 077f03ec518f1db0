#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quillvane::desktop
{

// The mouse cursors of the editing tools, drawn rather than taken from the system so they look
// the same everywhere and stay sharp on high-density screens: 0 pencil, 1 eraser, 2 scissors,
// 3 arrow with a curve (shaping), 4 pencil with a plus (adding), 5 vertical double arrow. Any
// other kind is the normal cursor.
[[nodiscard]] juce::MouseCursor editingCursor(int kind);

// The same cursors built once per process, on first use from whichever thread asks first; views
// that pick a cursor on every mouse move take them from here rather than drawing them again.
[[nodiscard]] const juce::MouseCursor& cachedEditingCursor(int kind);

// The drawing of a kind: a 64 x 64 image of a 32 x 32 design at twice its scale; a null image
// for a kind without a drawing.
[[nodiscard]] juce::Image editingCursorImage(int kind);

// A cursor from a painter of a 32 x 32 design, drawn at twice the scale; the hotspot is in design
// coordinates.
[[nodiscard]] juce::MouseCursor makeDrawnCursor(const std::function<void(juce::Graphics&)>& painter,
                                                juce::Point<int> hotspot);

} // namespace quillvane::desktop
