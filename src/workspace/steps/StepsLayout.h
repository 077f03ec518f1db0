#pragma once

// Where every control, row header and area of the Steps editor goes for a size and a view, as a
// pure function: the editor applies the result, and tests read the geometry without a window.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace quillvane::desktop
{

// What the placement depends on.
struct StepsLayoutInput
{
    int width = 0;
    int height = 0;
    bool compact = true;
    bool overview = false;
    int rowCount = 0;
    int columnCount = 0;
    int barCount = 0;
    int focusedBar = 0;
    int firstVisibleRow = 0;
    int firstVisibleStep = 0;
};

// The editor's controls in the order the layout names them.
enum class StepsControl
{
    previousBar,
    barChooser,
    nextBar,
    viewChooser,
    compact,
    usedSounds,
    copyBar,
    pasteBar,
    duplicateBar,
    clearBar,
    length,
    followPlayhead,
    focusSteps,
    hint,
    addSampleKit,
    rowScrollBar,
    columnScrollBar,
    velocityLabel,
    velocitySlider,
    swingLabel,
    swingSlider,
    applySwing,
    sound,
    renameRow,
    pianoRoll,
    count
};

struct StepsLayout
{
    std::array<juce::Rectangle<int>, static_cast<std::size_t>(StepsControl::count)> controls {};
    // Bar buttons shown (0-8) and the bar the first of them stands for.
    int barButtonCount = 0;
    int pageFirstBar = 0;
    std::array<juce::Rectangle<int>, 8> barButtons {};
    int barLaneTop = 0;
    int rowHeaderWidth = 0;
    int rowHeight = 29;
    juce::Rectangle<int> barLaneArea;
    juce::Rectangle<int> gridArea;
    juce::Rectangle<int> velocityLaneArea;
    float stepWidth = 1.0f;
    int visibleRows = 0;
    int visibleColumns = 1;
    // The scroll positions clamped to what the grid can show.
    int firstVisibleRow = 0;
    int firstVisibleStep = 0;
    bool rowScrollShown = false;
    bool columnScrollShown = false;
    // The row headers needed, top to bottom.
    std::vector<juce::Rectangle<int>> rowHeaders;

    [[nodiscard]] juce::Rectangle<int> operator[](StepsControl control) const
    {
        return controls[static_cast<std::size_t>(control)];
    }
};

[[nodiscard]] StepsLayout stepsLayout(const StepsLayoutInput& input);

// The buttons of a row header (">", "M", "S", "...") inside a header of this size.
[[nodiscard]] std::array<juce::Rectangle<int>, 4> rowHeaderButtons(int width, int height);

} // namespace quillvane::desktop
