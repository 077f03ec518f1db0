/*
 * Implements the shared side-panel helpers: a left-to-right layout that wraps and sets child
 * bounds directly, a pixel-to-tick mapping snapped to a grid and clamped to the axis ends, and a
 * UTF-8 to juce::String conversion. The functions are independent and keep no state of their own.
 */
#include "workspace/panels/SidePanelLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace quillvane::desktop
{
namespace
{
constexpr int rowGap = 6;
} // namespace

int layoutWrappedRow(const std::vector<RowItem>& items, int left, int top, int availableWidth, int rowHeight)
{
    int cursor = left;
    int rowTop = top;
    for (const RowItem& item : items)
    {
        if (item.component == nullptr || !item.component->isVisible())
            continue;
        const int width = std::min(item.preferredWidth, availableWidth);
        // With left 0, width 200 and items of 120 and 100, the first fills 0 to 120, the cursor
        // moves to 126, and 126 + 100 passes 200, so the second wraps to rowTop 34 for a rowHeight
        // of 28.
        if (cursor > left && cursor + width > left + availableWidth)
        {
            rowTop += rowHeight + rowGap;
            cursor = left;
        }
        item.component->setBounds(cursor, rowTop, width, rowHeight);
        cursor += width + rowGap;
    }
    return rowTop + rowHeight;
}

std::int64_t TickAxis::tickAt(float x, std::int64_t grid) const noexcept
{
    const std::int64_t step = grid < 2 ? 1 : grid;
    const double raw = ((static_cast<double>(x) - left) / width) * static_cast<double>(last - first) +
                       static_cast<double>(first);
    // std::round rounds halves away from zero. A NaN (zero width) or a huge value falls to the
    // clamp below instead of an undefined conversion.
    const double snapped = std::round(raw / static_cast<double>(step)) * static_cast<double>(step);
    // These negated comparisons are false for NaN, so a NaN returns first.
    if (!(snapped > static_cast<double>(first)))
        return first;
    if (!(snapped < static_cast<double>(last)))
        return last;
    return std::clamp(static_cast<std::int64_t>(snapped), first, last);
}

juce::String toJuceString(const std::string& utf8)
{
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

} // namespace quillvane::desktop
