#pragma once

// Small pieces the side panels share: a row of controls that wraps to the next line when the
// panel is narrow, the grid-snapped tick under a horizontal mouse position, and UTF-8 document
// text as a juce::String. Message thread (they touch components or are pure).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace juce
{
class Component;
} // namespace juce

namespace quillvane::desktop
{

// One control of a wrapped row and the width it would like.
struct RowItem
{
    juce::Component* component = nullptr;
    int preferredWidth = 0;
};

// Places the visible items left to right from (left, top), 6 px apart, each min(preferred,
// available) wide and rowHeight high; an item that would pass the right edge starts a new row 6
// px lower (never the first of a row, so a too-wide item shrinks instead). Hidden items take no
// space. Returns the bottom of the last row (top + rowHeight when nothing is visible).
int layoutWrappedRow(const std::vector<RowItem>& items, int left, int top, int availableWidth, int rowHeight);

// A horizontal axis of ticks: `first` at x = left, `last` at x = left + width.
struct TickAxis
{
    double left = 0.0;
    double width = 1.0;
    std::int64_t first = 0;
    std::int64_t last = 0;

    // The tick under x, rounded half away from zero to a multiple of `grid` (1 below 2) and held
    // inside first..last.
    [[nodiscard]] std::int64_t tickAt(float x, std::int64_t grid) const noexcept;
};

// The whole text decoded as UTF-8 (its length is taken from the string, not from a NUL).
[[nodiscard]] juce::String toJuceString(const std::string& utf8);

} // namespace quillvane::desktop
