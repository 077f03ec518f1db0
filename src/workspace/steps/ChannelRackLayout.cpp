// The Steps editor's placement: the pure layout of its controls and areas, and the editor
// applying it (bar buttons, row headers, scroll bars).

#include "workspace/steps/ChannelRack.h"
#include "workspace/steps/StepsLayout.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>

namespace quillvane::desktop
{

// A pure computation from the panel size and view state to every rectangle. Nothing is read from
// the editor, and layOut applies the result.
StepsLayout stepsLayout(const StepsLayoutInput& input)
{
    StepsLayout layout;
    const int w = std::max(1, input.width);
    const int h = input.height;
    // Panels under 240 px tall get a shorter hint and velocity lane. Panels under 740 px wide get
    // narrower bottom-row controls.
    const bool shortPanel = h < 240;
    const bool narrow = w < 740;
    // The usable width inside the 8 px margins on each side, never negative.
    const int available = std::max(0, w - 16);
    const auto set = [&layout](StepsControl control, juce::Rectangle<int> bounds)
    { layout.controls[static_cast<std::size_t>(control)] = bounds; };

    // The first row: bar navigation from the left, the two view toggles from the right and as
    // many bar buttons as fit between them.
    int x = 8;
    int left = available;
    // Each slot is limited to the width still left, so controls shrink to zero width instead of
    // overflowing. The inset trims both sides. For example, the bar chooser's 83 px slot with
    // inset 2 gives a control 79 px wide.
    const auto take = [&](StepsControl control, int slot, int inset)
    {
        slot = std::min(slot, left);
        set(control, { x + inset, 4, std::max(0, slot - 2 * inset), 25 });
        x += slot;
        left -= slot;
    };
    take(StepsControl::previousBar, 24, 0);
    take(StepsControl::barChooser, 83, 2);
    take(StepsControl::nextBar, 24, 0);
    take(StepsControl::viewChooser, 112, 2);
    // Right-side controls are taken leftward from the right margin: usedSounds outermost, compact
    // inside it.
    int right = 8 + available;
    const auto takeRight = [&](StepsControl control, int slot)
    {
        slot = std::min(slot, left);
        right -= slot;
        left -= slot;
        set(control, { right + 2, 4, std::max(0, slot - 4), 25 });
    };
    takeRight(StepsControl::usedSounds, 91);
    takeRight(StepsControl::compact, 73);
    const int space = right - x;
    // One 30 px bar button per 30 px of space left between the two groups, at most 8. For example,
    // a width of 1000 leaves 828 - 251 = 577 px, which gives 8 buttons.
    const int buttons = space < 30 ? 0 : std::min(8, space / 30);
    layout.barButtonCount = 0;
    // The page starts at the focused bar rounded down to a multiple of the button count. For
    // example, with focused bar 10 and 8 buttons, the page starts at 8.
    layout.pageFirstBar = buttons > 0 ? input.focusedBar - input.focusedBar % buttons : 0;
    // Buttons beyond the last bar are not placed, so barButtonCount counts only the leading
    // buttons that have a bar.
    for (int i = 0; i < buttons; ++i)
        if (layout.pageFirstBar + i < input.barCount)
        {
            layout.barButtons[static_cast<std::size_t>(i)] = { x + i * 30 + 2, 4, 26, 25 };
            layout.barButtonCount = i + 1;
        }

    // The command row, wrapping when a control does not fit.
    int cx = 8;
    int cy = 31;
    bool first = true;
    for (const auto& [control, slot] :
         { std::pair { StepsControl::copyBar, 69 }, std::pair { StepsControl::pasteBar, 69 },
           std::pair { StepsControl::duplicateBar, 104 }, std::pair { StepsControl::clearBar, 64 },
           std::pair { StepsControl::length, 64 }, std::pair { StepsControl::followPlayhead, 100 },
           std::pair { StepsControl::focusSteps, 90 } })
    {
        if (!first && w - 8 < cx + slot)
        {
            cx = 8;
            cy += 28;
        }
        set(control, { cx, cy, std::min(std::max(0, w - cx - 8), slot - 3), 24 });
        cx += slot;
        first = false;
    }

    const juce::Rectangle<int> hint { 8, cy + 26, available, shortPanel ? 16 : 21 };
    set(StepsControl::hint, hint);
    layout.barLaneTop = hint.getBottom() + 2;
    // Row headers take a quarter of the width, kept between 195 and 226 px.
    layout.rowHeaderWidth = std::clamp(w / 4, 195, 226);
    // The bar lane starts after the row headers and leaves 18 px on the right for the row scroll
    // bar.
    layout.barLaneArea = { layout.rowHeaderWidth, layout.barLaneTop,
                           std::max(0, w - layout.rowHeaderWidth - 18), 20 };
    set(StepsControl::addSampleKit, { 12, layout.barLaneTop + 56, 130, 25 });
    // The grid sits 20 px below the bar lane top. Its height leaves 98 px below it for the column
    // scroll bar, the velocity lane and the bottom row. Short panels give back 16 px, because
    // their hint and lane are smaller.
    layout.gridArea = { layout.rowHeaderWidth, layout.barLaneTop + 20, layout.barLaneArea.getWidth(),
                        std::max(0, h + (shortPanel ? 16 : 0) - layout.barLaneTop - 98) };
    const auto& grid = layout.gridArea;

    // Rows are 29 px in compact mode or when the grid cannot hold a 38 px row.
    layout.rowHeight = input.compact || grid.getHeight() < 38 ? 29 : 38;
    layout.visibleRows = std::max(0, grid.getHeight() / layout.rowHeight);
    // Clamped so the last page of rows stays full. For example, with 20 rows and 6 visible, the
    // first row is 0..14.
    layout.firstVisibleRow =
        std::clamp(input.firstVisibleRow, 0, std::max(0, input.rowCount - layout.visibleRows));

    // All columns are fitted into the grid. Outside the overview, steps are at least 18 px wide,
    // and the columns scroll instead. For example, a 600 px grid with 64 columns gives 9.375,
    // which is raised to 18, so 33 columns are visible.
    layout.stepWidth =
        static_cast<float>(std::max(1, grid.getWidth())) / static_cast<float>(std::max(1, input.columnCount));
    if (!input.overview)
        layout.stepWidth = std::max(layout.stepWidth, 18.0f);
    layout.visibleColumns =
        std::max(1, static_cast<int>(static_cast<float>(grid.getWidth()) / layout.stepWidth));
    layout.firstVisibleStep =
        std::clamp(input.firstVisibleStep, 0, std::max(0, input.columnCount - layout.visibleColumns));

    set(StepsControl::rowScrollBar, { w - 15, grid.getY(), 12, grid.getHeight() });
    // Each scroll bar is shown only when its rows or columns do not all fit.
    layout.rowScrollShown = layout.visibleRows < input.rowCount;
    set(StepsControl::columnScrollBar, { grid.getX(), grid.getBottom(), grid.getWidth(), 11 });
    layout.columnScrollShown = layout.visibleColumns < input.columnCount;

    // One header per visible row that has a row, never more than the rows left after the first
    // visible one.
    const int needed = std::min(std::max(0, input.rowCount - layout.firstVisibleRow), layout.visibleRows);
    for (int i = 0; i < needed; ++i)
        layout.rowHeaders.emplace_back(4, grid.getY() + i * layout.rowHeight, layout.rowHeaderWidth - 7,
                                       layout.rowHeight - 2);

    // The velocity lane sits below the 11 px column scroll bar.
    layout.velocityLaneArea = { layout.rowHeaderWidth, grid.getBottom() + 11, grid.getWidth(),
                                shortPanel ? 20 : 31 };

    // The bottom row: velocity, swing and the row's commands.
    const int by = grid.getBottom() + layout.velocityLaneArea.getHeight() + 14;
    int bx = 8;
    int rest = available;
    const auto next = [&](StepsControl control, int width)
    {
        width = std::max(0, std::min(width, rest));
        set(control, { bx, by, width, 24 });
        bx += width;
        rest -= width;
    };
    next(StepsControl::velocityLabel, 47);
    next(StepsControl::velocitySlider, narrow ? 92 : 125);
    next(StepsControl::swingLabel, 40);
    next(StepsControl::swingSlider, narrow ? 82 : 125);
    const int swingSlot = std::max(0, std::min(rest, narrow ? 84 : 90));
    set(StepsControl::applySwing, { bx + 2, by, std::max(0, swingSlot - 4), 24 });
    bx += swingSlot;
    rest -= swingSlot;
    next(StepsControl::sound, narrow ? 58 : 70);
    next(StepsControl::renameRow, narrow ? 84 : 95);
    set(StepsControl::pianoRoll, { bx + 2, by, std::max(0, rest < 85 ? rest - 4 : 81), 24 });
    return layout;
}

std::array<juce::Rectangle<int>, 4> rowHeaderButtons(int width, int height)
{
    const int area = 101;
    // Four 23 px buttons at 25 px pitch fill a 101 px area at the right edge. A header narrower
    // than that centres the area, so it spills equally off both sides. For example, a width of 80
    // gives start -10.
    const int start = width >= area ? width - area : (width - area) / 2;
    std::array<juce::Rectangle<int>, 4> buttons {};
    for (int i = 0; i < 4; ++i)
        buttons[static_cast<std::size_t>(i)] = { start + i * 25 + 1, (height - 23) / 2 + 1, 23, 21 };
    return buttons;
}

// ---- The editor

void Workspace::ChannelRack::resized()
{
    layOut();
}

void Workspace::ChannelRack::layOut()
{
    // The previous grid and scroll are kept to detect a resize and to decide whether the status
    // needs updating at the end.
    const auto oldGrid = gridArea;
    const int oldFirstStep = firstVisibleStep;
    const auto layoutFrom = [this](int firstStep)
    {
        return stepsLayout({ getWidth(), getHeight(), compactToggle.getToggleState(), overview,
                             static_cast<int>(rows.size()), stepCount(), static_cast<int>(bars.size()),
                             focusedBar, firstVisibleRow, firstStep });
    };
    StepsLayout layout = layoutFrom(firstVisibleStep);

    // A narrower panel keeps the focused bar's first step in view when it was in view before the
    // resize; a bar the musician scrolled away from stays where the scroll left it.
    const auto focusedColumn =
        std::find_if(steps.begin(), steps.end(), [this](const StepColumn& c) { return c.bar == focusedBar; });
    // stepWidth still holds the previous layout's value here, so oldVisible counts the columns
    // that were shown before this layout.
    if (!overview && focusedColumn != steps.end() && !oldGrid.isEmpty() &&
        oldGrid.getWidth() != layout.gridArea.getWidth() && stepWidth > 0.0f)
    {
        const int column = static_cast<int>(focusedColumn - steps.begin());
        const int oldVisible =
            std::max(1, static_cast<int>(static_cast<float>(oldGrid.getWidth()) / stepWidth));
        const bool wasShown = column >= oldFirstStep && column < oldFirstStep + oldVisible;
        const bool isShown =
            column >= layout.firstVisibleStep && column < layout.firstVisibleStep + layout.visibleColumns;
        // The layout is redone, starting at the focused bar's first column. stepsLayout clamps
        // that start into range.
        if (wasShown && !isShown)
            layout = layoutFrom(column);
    }
    const std::pair<juce::Component*, StepsControl> placed[] = {
        { &previousBarButton, StepsControl::previousBar },
        { &barChooser, StepsControl::barChooser },
        { &nextBarButton, StepsControl::nextBar },
        { &viewChooser, StepsControl::viewChooser },
        { &compactToggle, StepsControl::compact },
        { &usedSoundsToggle, StepsControl::usedSounds },
        { &copyBarButton, StepsControl::copyBar },
        { &pasteBarButton, StepsControl::pasteBar },
        { &duplicateBarButton, StepsControl::duplicateBar },
        { &clearBarButton, StepsControl::clearBar },
        { &lengthButton, StepsControl::length },
        { &followPlayheadToggle, StepsControl::followPlayhead },
        { &focusStepsButton, StepsControl::focusSteps },
        { &hintLabel, StepsControl::hint },
        { &addSampleKitButton, StepsControl::addSampleKit },
        { &rowScrollBar, StepsControl::rowScrollBar },
        { &columnScrollBar, StepsControl::columnScrollBar },
        { &velocityLabel, StepsControl::velocityLabel },
        { &velocitySlider, StepsControl::velocitySlider },
        { &swingLabel, StepsControl::swingLabel },
        { &swingSlider, StepsControl::swingSlider },
        { &applySwingButton, StepsControl::applySwing },
        { &soundButton, StepsControl::sound },
        { &renameRowButton, StepsControl::renameRow },
        { &pianoRollButton, StepsControl::pianoRoll },
    };
    for (const auto& [component, control] : placed)
        component->setBounds(layout[control]);

    // These members feed painting, hit testing and keyboard scrolling until the next layOut.
    barLaneTop = layout.barLaneTop;
    rowHeaderWidth = layout.rowHeaderWidth;
    rowHeight = layout.rowHeight;
    barLaneArea = layout.barLaneArea;
    gridArea = layout.gridArea;
    velocityLaneArea = layout.velocityLaneArea;
    stepWidth = layout.stepWidth;
    firstVisibleRow = layout.firstVisibleRow;
    firstVisibleStep = layout.firstVisibleStep;
    pageFirstBar = layout.pageFirstBar;
    focusStepsButton.setButtonText(focusLayout && workspace.editorExpanded ? "Split view" : "Focus Steps");

    const int barCount = static_cast<int>(bars.size());
    // All 8 bar buttons are visited. Those beyond the layout's count are hidden, and the rest show
    // one-based bar numbers, with the focused bar toggled on.
    for (int i = 0; i < 8; ++i)
    {
        auto& button = barButtons[static_cast<std::size_t>(i)];
        const bool shown = i < layout.barButtonCount;
        button.setVisible(shown);
        if (!shown)
            continue;
        const int bar = pageFirstBar + i;
        button.setBounds(layout.barButtons[static_cast<std::size_t>(i)]);
        button.setButtonText(juce::String(bar + 1));
        button.setToggleState(bar == focusedBar, juce::dontSendNotification);
        const auto& span = bars[static_cast<std::size_t>(bar)];
        button.setTooltip("Bar " + juce::String(bar + 1) + " of " + juce::String(barCount) + ": " +
                          juce::String(span.numerator) + "/" + juce::String(span.denominator) +
                          (span.end < span.nominalEnd ? " (partial bar)" : "") +
                          ". Edits affect linked placements.");
    }
    colourBarButtons();

    const int rowCount = static_cast<int>(rows.size());
    const int columns = stepCount();
    // A range of at least 1 is set even for an empty editor.
    rowScrollBar.setRangeLimits(0.0, std::max(1, rowCount), juce::dontSendNotification);
    rowScrollBar.setCurrentRange(firstVisibleRow, std::max(1, std::min(rowCount, layout.visibleRows)),
                                 juce::dontSendNotification);
    rowScrollBar.setVisible(layout.rowScrollShown);
    columnScrollBar.setRangeLimits(0.0, std::max(1, columns), juce::dontSendNotification);
    columnScrollBar.setCurrentRange(firstVisibleStep, std::min(columns, layout.visibleColumns),
                                    juce::dontSendNotification);
    columnScrollBar.setVisible(layout.columnScrollShown);

    // Row headers are made as needed and kept; the ones beyond the visible rows hide.
    const auto needed = layout.rowHeaders.size();
    // Row headers are only ever added. Headers left over from a larger layout are hidden below
    // instead of destroyed.
    while (rowControls.size() < needed)
    {
        rowControls.push_back(std::make_unique<RowControls>(*this));
        addChildComponent(*rowControls.back());
    }
    const Track* track = workspace.selectedTrack();
    const bool allowed = workspace.editingAllowed();
    const bool transposed = trackTransposed();
    // Mute and solo need editing allowed, an unlocked track and no transposed clips, because row
    // settings are keyed by sounding pitch.
    const bool mixable = allowed && track != nullptr && !track->locked && !transposed;
    const Song& song = workspace.documentSession.song();
    for (std::size_t i = 0; i < rowControls.size(); ++i)
    {
        auto& header = *rowControls[i];
        const bool shown = i < needed && track != nullptr;
        header.setVisible(shown);
        if (!shown)
            continue;
        // i < needed keeps this index within rows.
        header.pitch = rows[static_cast<std::size_t>(firstVisibleRow) + i];
        const int sounding = rowPitchFor(header.pitch);
        header.name = rowName(header.pitch);
        header.setTooltip(header.name + " / MIDI " + juce::String(sounding) +
                          ". Click to select; double-click to rename.");
        header.setBounds(layout.rowHeaders[i]);
        // The row's mute and solo state is looked up by the sounding pitch, not the row's own
        // pitch.
        const StepRowSettings settings = stepRowSettings(song, track->id, sounding);
        header.muteButton.setToggleState(settings.muted, juce::dontSendNotification);
        header.soloButton.setToggleState(settings.solo, juce::dontSendNotification);
        header.muteButton.setEnabled(mixable);
        header.soloButton.setEnabled(mixable);
        const juce::String transposedTip =
            "Row controls use sounding MIDI pitches. Use the Mixer for this track's transposed clips.";
        header.muteButton.setTooltip(
            transposed ? transposedTip : juce::String("Mute this sound across this track's patterns"));
        header.soloButton.setTooltip(transposed ? transposedTip
                                                : juce::String("Solo this sound within this instrument"));
        header.auditionButton.setEnabled(allowed);
        header.toolsButton.setEnabled(allowed);
        header.repaint();
    }

    // The status is refreshed only when the grid or the horizontal scroll actually changed.
    if (gridArea != oldGrid || firstVisibleStep != oldFirstStep)
        updateStatus(false);
}

void Workspace::ChannelRack::colourBarButtons()
{
    // Every bar button is coloured, including the hidden ones. The one holding the playing bar
    // gets the focus colour.
    for (int i = 0; i < 8; ++i)
    {
        auto& button = barButtons[static_cast<std::size_t>(i)];
        setThemedColour(button, juce::TextButton::textColourOffId,
                        pageFirstBar + i == playingBar ? palette::focus : palette::text);
    }
}

void Workspace::ChannelRack::repaintRowHeaders()
{
    for (auto& header : rowControls)
        header->repaint();
}

void Workspace::ChannelRack::scrollBarMoved(juce::ScrollBar* bar, double newRangeStart)
{
    // Any scroll bar other than the row bar is treated as the column bar. layOut then clamps the
    // new start.
    if (bar == &rowScrollBar)
        firstVisibleRow = static_cast<int>(newRangeStart);
    else
        firstVisibleStep = static_cast<int>(newRangeStart);
    layOut();
    updateStatus(true);
    repaint();
}

} // namespace quillvane::desktop
