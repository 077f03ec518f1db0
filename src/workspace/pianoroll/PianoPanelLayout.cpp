/*
 * Computes the rectangle of each Piano roll panel control from the content rectangle by cutting
 * strips off a shrinking Remaining band: header rows from the top, the slider row from the bottom,
 * then the ruler and velocity lane, leaving the keys and grid in what is left. Each strip is a Row
 * filled from both ends, so controls placed earlier keep their width and later ones get only what
 * remains, down to zero. The compact, wide and one-header-row choices all come from the inner size
 * before any strip is cut. The order of takeTop and takeBottom calls decides which areas lose
 * height first in a short panel. Two small helpers turn tick counts into the zoom caption and the
 * ruler labels.
 */
#include "workspace/pianoroll/PianoPanelLayout.h"

#include <algorithm>
#include <initializer_list>

namespace quillvane::desktop
{
namespace
{

// 3840 = 4 × ticksPerBeat; both caption helpers below divide ticks by these two values.
constexpr std::int64_t ticksPerBar = 3840;
constexpr std::int64_t ticksPerBeat = 960;
// Width of the key strip at the left; the ruler and velocity lane start this far in so they line
// up with the grid.
constexpr int keysWidth = 42;

using Slot = PianoPanelLayout::Slot;

// One row being filled from both ends: each control takes what it asks for, or what is left.
class Row
{
public:
    // Negative sizes are clamped to zero, so remaining() starts at zero or more and no slot gets a
    // negative size.
    Row(int left, int top, int width, int height)
        : left_(left)
        , right_(left + std::max(width, 0))
        , top_(top)
        , height_(std::max(height, 0))
    {
    }

    // A slot from the left or the right end.
    juce::Rectangle<int> takeLeft(int width)
    {
        // Clamping to remaining() hands out zero-width slots at the left edge once the row is
        // full, rather than overlapping: with 30 pixels left and 54 asked, the slot is 30 wide and
        // every later slot is 0 wide.
        const int taken = std::min(width, remaining());
        const juce::Rectangle<int> slot(left_, top_, taken, height_);
        left_ += taken;
        return slot;
    }
    juce::Rectangle<int> takeRight(int width)
    {
        const int taken = std::min(width, remaining());
        // The right edge moves in before the slot is built, so the slot starts at the new edge and
        // ends at the old one.
        right_ -= taken;
        return { right_, top_, taken, height_ };
    }
    juce::Rectangle<int> takeRest() { return takeLeft(remaining()); }

    [[nodiscard]] int remaining() const noexcept { return right_ - left_; }

    // A control inside its slot: 2 pixels in, 4 narrower, 4 shorter, never negative.
    [[nodiscard]] juce::Rectangle<int> control(juce::Rectangle<int> slot) const
    {
        // A zero-width slot gives an empty rectangle; a slot narrower than 4 pixels still gets
        // width 0 from the max below.
        if (slot.getWidth() <= 0)
            return { slot.getX(), top_, 0, 0 };
        return { slot.getX() + 2, top_, std::max(slot.getWidth() - 4, 0), std::max(height_ - 4, 0) };
    }
    // A tool button fills its slot across.
    [[nodiscard]] juce::Rectangle<int> filled(juce::Rectangle<int> slot) const
    {
        // Unlike control(), the button keeps its full slot width and loses only 4 pixels of
        // height.
        return { slot.getX(), top_, slot.getWidth(), slot.getWidth() > 0 ? std::max(height_ - 4, 0) : 0 };
    }

private:
    int left_;
    int right_;
    int top_;
    int height_;
};

// The area that is left between the rows taken from the top and from the bottom.
struct Remaining
{
    // Top edge of the unclaimed band; only takeTop moves it, while takeBottom shrinks height
    // alone.
    int top;
    int height;

    int takeTop(int wanted)
    {
        // Clamped to [0, height], so a short panel gives later strips zero height instead of a
        // negative one, and top never passes the band's bottom.
        const int taken = std::clamp(wanted, 0, height);
        const int at = top;
        top += taken;
        height -= taken;
        return at;
    }
    int takeBottom(int wanted)
    {
        const int taken = std::clamp(wanted, 0, height);
        height -= taken;
        // The new bottom edge of the band is also the top of the strip just cut off.
        return top + height;
    }
};

// Snap-to-scale then random velocity, from the left; calling this before the key controls, as the
// compact row does, keeps these two leftmost.
void placeScaleCommands(PianoPanelLayout& layout, Row& row)
{
    layout.slots[Slot::snapToScale] = row.control(row.takeLeft(110));
    layout.slots[Slot::randomVelocity] = row.control(row.takeLeft(142));
}

// The note inspector line takes the rest of a row, 6 pixels in at each side, when that is worth
// reading.
void placeInformation(PianoPanelLayout& layout, Row& row)
{
    // With 119 pixels or fewer left, the information slot keeps its default empty rectangle; above
    // that, trimming 6 pixels per side still leaves a positive width.
    if (row.remaining() <= 119)
        return;
    const auto rest = row.takeRest();
    layout.slots[Slot::information] =
        row.control(rest).withX(rest.getX() + 6).withWidth(rest.getWidth() - 12);
}

} // namespace

PianoPanelLayout pianoPanelLayout(juce::Rectangle<int> content)
{
    PianoPanelLayout layout;
    // Margins of 4 pixels at left, right and top; the band ends at the content's bottom edge.
    const int innerWidth = std::max(content.getWidth() - 8, 0);
    const int innerHeight = std::max(content.getHeight() - 4, 0);
    const int innerLeft = content.getX() + 4;
    layout.compact = innerHeight < 210;
    layout.wide = innerWidth >= 760;
    // Above 931 pixels wide, the scale commands and information fit in the first row, so no third
    // row is cut.
    const bool oneHeaderRow = innerWidth > 931;
    auto& slots = layout.slots;

    Remaining area { content.getY() + 4, innerHeight };

    // The tools, the Tools menu and Duplicate, then the grid and the length of new notes.
    const int firstHeight = std::min(area.height, 28);
    // The first row is taken before any other, so the tools keep their place in a short panel;
    // below 28 pixels tall they get all of it.
    Row first(innerLeft, area.takeTop(firstHeight), innerWidth, firstHeight);
    // The wide widths sum to 364 pixels and the narrow ones to 306.
    const std::array<int, 6> toolWidths = layout.wide ? std::array<int, 6> { 60, 54, 58, 62, 74, 56 }
                                                      : std::array<int, 6> { 48, 48, 48, 48, 66, 48 };
    // Relies on the six tool slots following selectTool consecutively, in the order of toolWidths.
    for (std::size_t i = 0; i < toolWidths.size(); ++i)
        slots[Slot::selectTool + i] = first.filled(first.takeLeft(toolWidths[i]));
    // A 4-pixel gap after the tools that no control uses.
    first.takeLeft(4);
    // The right-hand buttons are taken before snap and note length so they keep their places:
    // Tools menu rightmost, Duplicate to its left.
    slots[Slot::toolsMenu] = first.control(first.takeRight(52));
    slots[Slot::duplicate] = first.control(first.takeRight(76));
    slots[Slot::snap] = first.control(first.takeLeft(102));
    // Without one header row, note length takes all the width between snap and Duplicate; with
    // one, it takes 92 and leaves the rest for the scale commands and information.
    slots[Slot::noteLength] = first.control(first.takeLeft(oneHeaderRow ? 92 : first.remaining()));
    if (oneHeaderRow)
    {
        placeScaleCommands(layout, first);
        placeInformation(layout, first);
    }

    const auto placeKeyControls = [&](Row& row)
    {
        slots[Slot::key] = row.control(row.takeLeft(54));
        // The scale box is 132 wide only in a non-compact panel at least 820 wide; otherwise it is
        // 106.
        slots[Slot::scale] = row.control(row.takeLeft(!layout.compact && innerWidth >= 820 ? 132 : 106));
        slots[Slot::quantize] = row.control(row.takeLeft(80));
        slots[Slot::scaleGuide] = row.control(row.takeLeft(90));
    };

    if (!layout.compact)
    {
        const int secondHeight = std::min(area.height, 28);
        Row second(innerLeft, area.takeTop(secondHeight), innerWidth, secondHeight);
        placeKeyControls(second);
        slots[Slot::addEffect] = second.control(second.takeRight(74));
        slots[Slot::effects] = second.control(second.takeRight(64));
        // Instrument gets whatever lies between the key controls and Effects, which may be zero
        // width.
        slots[Slot::instrument] = second.control(second.takeRest());
        if (!oneHeaderRow)
        {
            const int thirdHeight = std::min(area.height, 32);
            Row third(innerLeft, area.takeTop(thirdHeight), innerWidth, thirdHeight);
            placeScaleCommands(layout, third);
            placeInformation(layout, third);
        }
    }
    else
    {
        // Compact: one 32-pixel row holds the scale commands, then the key controls, then the
        // information line; the sound-button slots stay empty.
        const int secondHeight = std::min(area.height, 32);
        Row second(innerLeft, area.takeTop(secondHeight), innerWidth, secondHeight);
        placeScaleCommands(layout, second);
        placeKeyControls(second);
        placeInformation(layout, second);
    }

    // The view sliders along the foot, each filling its slot.
    const int bottomHeight = std::min(area.height, layout.compact ? 20 : 24);
    // The slider row is cut from the bottom before the ruler and lane, so it keeps its height when
    // the middle runs short.
    const int bottomTop = area.takeBottom(bottomHeight);
    Row bottom(innerLeft, bottomTop, innerWidth, bottomHeight);
    // Sliders keep the full row height rather than control()'s inset; zero-width slots become the
    // empty rectangle.
    const auto fill = [&](juce::Rectangle<int> slot)
    { return slot.getWidth() > 0 ? slot.withHeight(bottomHeight) : juce::Rectangle<int>(); };
    slots[Slot::noteHeight] = fill(bottom.takeRight(86));
    slots[Slot::noteHeightCaption] = fill(bottom.takeRight(46));
    slots[Slot::zoom] = fill(bottom.takeRight(86));
    slots[Slot::zoomCaption] = fill(bottom.takeRight(82));
    slots[Slot::newNoteVelocity] = fill(bottom.takeLeft(150));

    // Zero when the panel is narrower than the key strip.
    const int besideKeys = std::max(innerWidth - keysWidth, 0);
    const int rulerHeight = std::min(area.height, layout.compact ? 14 : 18);
    slots[Slot::ruler] = { innerLeft + keysWidth, area.takeTop(rulerHeight), besideKeys, rulerHeight };
    // A fifth of the middle height, clamped to 18..32 when compact and 26..60 otherwise, never
    // more than is left: 300 left gives 60, and 100 left gives 26.
    const int laneHeight =
        std::min(layout.compact ? std::clamp(area.height / 5, 18, 32) : std::clamp(area.height / 5, 26, 60),
                 area.height);
    slots[Slot::velocityLane] = { innerLeft + keysWidth, area.takeBottom(laneHeight), besideKeys,
                                  laneHeight };
    // Keys and grid share the band left after the ruler and lane, at the same top and height.
    const int keys = std::min(innerWidth, keysWidth);
    slots[Slot::keys] = { innerLeft, area.top, keys, area.height };
    slots[Slot::grid] = { innerLeft + keys, area.top, innerWidth - keys, area.height };
    return layout;
}

juce::String pianoBarsCaption(std::int64_t visibleTicks)
{
    // Integer division drops the partial bar: 9000 ticks reads "2 bars".
    return juce::String(visibleTicks / ticksPerBar) + " bars";
}

juce::String pianoRulerLabel(std::int64_t tick)
{
    // Bar and beat both count from 1: tick 4800 gives bar 4800 / 3840 + 1 = 2 and beat (4800 %
    // 3840) / 960 + 1 = 2, so "2.2".
    return juce::String(tick / ticksPerBar + 1) + "." + juce::String((tick % ticksPerBar) / ticksPerBeat + 1);
}

} // namespace quillvane::desktop
