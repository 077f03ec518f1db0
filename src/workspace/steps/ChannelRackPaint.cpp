// How Steps draws: the captions, the bar and beat lane, the cells with their velocity and chance
// marks, the selection and the playhead, the velocity lane, and the overview that folds up to 64
// bars into slots. Drawing only reads the view and its precomputed hit index, one element per
// cell, and touches only the visible rows and columns.

#include "workspace/steps/ChannelRack.h"

#include "document/model/Song.h"
#include "document/patterns/StepRows.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace quillvane::desktop
{
namespace
{

juce::Colour roleColour(PaletteRole role)
{
    return opaquePaletteColour(role);
}

std::int64_t barStepCountOf(const BarSpan& bar)
{
    return (bar.end - bar.start + stepGridTicks - 1) / stepGridTicks;
}

// A cell: a pixel-aligned rectangle with corners cut by up to three pixels, as three overlapping
// rectangles (a plain one when the cells are too narrow for corners). Whole-pixel rectangles keep a
// page of thousands of cells cheap, where rounded paths would not be.
void addCellShape(juce::RectangleList<int>& list, juce::Rectangle<float> bounds, bool rounded)
{
    const auto cell = bounds.toNearestInt();
    if (!rounded || cell.getWidth() < 7 || cell.getHeight() < 7)
    {
        list.addWithoutMerging(cell);
        return;
    }
    list.addWithoutMerging(cell.reduced(3, 0));
    list.addWithoutMerging(cell.reduced(0, 3));
    list.addWithoutMerging(cell.reduced(1));
}

// The short marks in cells ("+", "L", "0%"), drawn once per text and colour into a small image
// and stamped from there.
class MarkStamps
{
public:
    void draw(juce::Graphics& g, const juce::String& text, float height, juce::Colour colour,
              juce::Rectangle<float> box)
    {
        const juce::String key = text + "/" + colour.toString() + "/" + juce::String(height);
        auto found = images.find(key);
        if (found == images.end())
        {
            const juce::Font font(height);
            const int w = juce::jmax(1, static_cast<int>(std::ceil(font.getStringWidthFloat(text))) + 2);
            const int h = juce::jmax(1, static_cast<int>(std::ceil(font.getHeight())) + 2);
            juce::Image image(juce::Image::ARGB, w, h, true);
            juce::Graphics ig(image);
            ig.setColour(colour);
            ig.setFont(font);
            ig.drawText(text, 0, 0, w, h, juce::Justification::centred, false);
            found = images.emplace(key, image).first;
        }
        const juce::Image& image = found->second;
        const auto centre = box.getCentre();
        g.drawImageAt(image, juce::roundToInt(centre.x - static_cast<float>(image.getWidth()) / 2.0f),
                      juce::roundToInt(centre.y - static_cast<float>(image.getHeight()) / 2.0f));
    }

private:
    std::map<juce::String, juce::Image> images;
};

} // namespace

void Workspace::ChannelRack::paint(juce::Graphics& g)
{
    g.fillAll(roleColour(palette::windowBackground));
    const MidiPattern* pattern = currentPattern();
    const auto textBox = juce::Rectangle<int>(12, barLaneTop + 26, getWidth() - 24, 30);
    if (pattern == nullptr || workspace.selectedTrack() == nullptr)
    {
        g.setColour(roleColour(palette::text));
        g.setFont(13.0f);
        g.drawText("Select a MIDI clip to program its pattern.", textBox, juce::Justification::centredLeft,
                   true);
        return;
    }
    if (unavailableMessage.isNotEmpty())
    {
        g.setColour(roleColour(palette::text));
        g.setFont(12.0f);
        g.drawText(unavailableMessage, textBox, juce::Justification::centredLeft, true);
        return;
    }
    if (!isViewCurrent())
        return;

    g.setColour(roleColour(palette::secondaryText));
    g.setFont(11.0f);
    g.drawText(juce::String::fromUTF8(pattern->name.c_str()) + (editable ? "" : " / locked"),
               juce::Rectangle<int>(8, barLaneTop, rowHeaderWidth - 16, 22), juce::Justification::centredLeft,
               true);

    if (selectedStep >= 0 && selectedStep < stepCount())
    {
        const auto piano = pianoRollButton.getBounds();
        const int width = getWidth() - piano.getRight() - 16;
        if (width > 149)
        {
            juce::String caption = rowName(selectedRow) + " | ";
            const auto cell = std::find(rows.begin(), rows.end(), selectedRow);
            const int noteIndex =
                cell == rows.end()
                    ? -1
                    : hits.cellNote[static_cast<std::size_t>(cell - rows.begin()) * steps.size() +
                                    static_cast<std::size_t>(selectedStep)];
            if (noteIndex < 0)
                caption += "Empty step";
            else
            {
                const Note& note = pattern->notes[static_cast<std::size_t>(noteIndex)];
                caption += "Velocity " + juce::String(note.velocity) + (note.locked ? " | Protected" : "");
            }
            g.drawText(caption,
                       juce::Rectangle<int>(piano.getRight() + 8, piano.getY(), width, piano.getHeight()),
                       juce::Justification::centredLeft, true);
        }
    }

    if (rows.empty())
    {
        g.setColour(roleColour(palette::text));
        g.setFont(12.0f);
        g.drawText("No used sounds yet. Turn off Used sounds to add hits.", gridArea.reduced(4),
                   juce::Justification::centredLeft, true);
        return;
    }
    if (overview)
    {
        paintOverview(g);
        return;
    }

    const auto view = gridView();
    const int visibleRows = std::min(static_cast<int>(rows.size()) - firstVisibleRow,
                                     std::max(0, gridArea.getHeight() / std::max(rowHeight, 1)));
    const float gridRight = static_cast<float>(gridArea.getRight());
    const float laneY = static_cast<float>(barLaneArea.getY());
    const auto gridY = static_cast<float>(gridArea.getY());
    const auto gridHeight = static_cast<float>(gridArea.getHeight());
    const juce::Colour lineColour =
        roleColour(isIncreasedContrast() ? palette::subtleLine : palette::outline);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(barLaneArea.getUnion(gridArea));
        int lastLabelledBar = -1;
        for (int s = firstVisibleStep; s < stepCount(); ++s)
        {
            const float x = stepColumnX(view, s);
            if (x >= gridRight)
                break;
            const auto& column = steps[static_cast<std::size_t>(s)];
            const auto& bar = bars[static_cast<std::size_t>(column.bar)];
            const std::int64_t d = column.tick - bar.start;
            const std::int64_t q = std::max<std::int64_t>(bar.beatTicks(), 1);
            const bool barStart = d == 0;
            const bool beatStart = d % q == 0;
            if (barStart)
            {
                g.setColour(roleColour(palette::outline));
                g.fillRect(x, gridY, 2.0f, gridHeight);
            }
            else if (stepWidth >= 5.0f)
            {
                g.setColour(beatStart ? lineColour : lineColour.withAlpha(0.4f));
                g.fillRect(x, gridY, 1.0f, gridHeight);
            }

            const float w =
                std::max(1.0f, barStart && barsPerView > 4
                                   ? static_cast<float>(barStepCountOf(bar)) * stepWidth
                                   : static_cast<float>(std::max<std::int64_t>(1, q / 240)) * stepWidth);
            if (barStart || (beatStart && stepWidth >= 12.0f))
            {
                g.setColour(roleColour(palette::text));
                g.setFont(11.0f);
                if (w >= 14.0f)
                {
                    const juce::String label =
                        barsPerView == 1     ? juce::String(d / q + 1)
                        : stepWidth >= 12.0f ? juce::String(column.bar + 1) + "." + juce::String(d / q + 1)
                                             : juce::String(column.bar + 1);
                    g.drawText(label, juce::Rectangle<float>(x + 2.0f, laneY, w - 2.0f, 21.0f),
                               juce::Justification::centredLeft, true);
                }
                else if (barStart)
                {
                    const int k = std::max(1, static_cast<int>(std::ceil(32.0f / w)));
                    if ((column.bar - pageStartBar()) % k == 0 && column.bar != lastLabelledBar)
                    {
                        g.drawText(juce::String(column.bar + 1),
                                   juce::Rectangle<float>(x + 2.0f, laneY, 32.0f, 21.0f),
                                   juce::Justification::centredLeft, true);
                        lastLabelledBar = column.bar;
                    }
                }
            }
            if (barsPerView == 1 && stepWidth >= 20.0f && !beatStart)
                if (const char* sub = stepSubBeatLabel(q, d % q); sub != nullptr)
                {
                    g.setColour(roleColour(palette::secondaryText));
                    g.setFont(9.0f);
                    g.drawText(sub, juce::Rectangle<float>(x + 3.0f, laneY, stepWidth - 3.0f, 21.0f),
                               juce::Justification::centredLeft, true);
                }
            if (s == playingStep)
            {
                g.setColour(roleColour(palette::focus).withAlpha(0.3f));
                g.fillRect(x, laneY, stepWidth < 3.0f ? 2.0f : std::floor(stepWidth),
                           static_cast<float>(barLaneArea.getHeight()) + gridHeight);
            }
        }

        const Track* track = workspace.selectedTrack();
        const Song& song = workspace.documentSession.song();
        const juce::Colour evenBeat = roleColour(palette::controlSurface);
        const juce::Colour oddBeat = roleColour(palette::hoveredSurface);
        const juce::Colour accent = roleColour(palette::accent);
        const juce::Colour focus = roleColour(palette::focus);
        const bool rounded = stepWidth >= 5.0f;
        // Empty cells share two colours: each colour is filled once for the whole page.
        std::array<juce::RectangleList<int>, 2> empty;
        MarkStamps stamps;
        std::optional<juce::Rectangle<float>> selectedCell;
        juce::RectangleList<float> playing;
        for (int r = 0; r < visibleRows; ++r)
        {
            const int rowIndex = firstVisibleRow + r;
            const int pitch = rows[static_cast<std::size_t>(rowIndex)];
            const bool audible = track != nullptr && song.isStepRowAudible(*track, rowPitchFor(pitch));
            for (int s = firstVisibleStep; s < stepCount(); ++s)
            {
                if (stepColumnX(view, s) >= gridRight)
                    break;
                const auto& column = steps[static_cast<std::size_t>(s)];
                const auto& bar = bars[static_cast<std::size_t>(column.bar)];
                const std::int64_t q = std::max<std::int64_t>(bar.beatTicks(), 1);
                const bool even = ((column.tick - bar.start) / q) % 2 == 0;
                const std::size_t cell =
                    static_cast<std::size_t>(rowIndex) * steps.size() + static_cast<std::size_t>(s);
                const int noteIndex = hits.cellNote[cell];
                const auto bounds = stepBounds(r, s);
                if (noteIndex < 0)
                    addCellShape(empty[even ? 0 : 1], bounds, rounded);
                else
                {
                    const Note& note = pattern->notes[static_cast<std::size_t>(noteIndex)];
                    const float mix =
                        audible && note.probability > 0.0f
                            ? 0.38f + 0.62f * static_cast<float>(hits.cellVelocity[cell]) / 127.0f
                            : 0.23f;
                    const juce::Colour fill = (even ? evenBeat : oddBeat).interpolatedWith(accent, mix);
                    juce::RectangleList<int> shape;
                    addCellShape(shape, bounds, rounded);
                    g.setColour(fill);
                    g.fillRectList(shape);
                    if (stepWidth >= 8.0f)
                    {
                        const juce::Colour mark = stepMarkColour(fill);
                        g.setColour(mark);
                        g.fillRect(bounds.getX() + 3.0f, bounds.getBottom() - 4.0f,
                                   std::max(1.0f, static_cast<float>(hits.cellVelocity[cell]) *
                                                      (bounds.getWidth() - 6.0f) / 127.0f),
                                   2.0f);
                        if (hits.cellCount[cell] > 1)
                            stamps.draw(g, "+", 10.0f, mark, bounds.reduced(2.0f));
                        else if (bounds.getWidth() > 22.0f && (note.locked || note.probability <= 0.0f))
                            stamps.draw(g, note.locked ? "L" : "0%", 9.0f, mark, bounds.reduced(4.0f));
                    }
                }
                if (pitch == selectedRow && s == selectedStep)
                    selectedCell = bounds;
                if (s == playingStep)
                    playing.addWithoutMerging(
                        bounds.withWidth(std::max(1.0f, std::min(bounds.getWidth(), 2.0f))));
            }
        }
        g.setColour(evenBeat);
        g.fillRectList(empty[0]);
        g.setColour(oddBeat);
        g.fillRectList(empty[1]);
        g.setColour(focus);
        if (selectedCell.has_value())
            g.drawRoundedRectangle(selectedCell->expanded(1.0f), 3.0f, 2.0f);
        g.fillRectList(playing);
    }

    // The velocity lane of the selected row.
    g.setColour(roleColour(palette::secondaryText));
    g.setFont(10.0f);
    g.drawText(
        "Velocity / " + rowName(selectedRow),
        juce::Rectangle<int>(8, velocityLaneArea.getY(), rowHeaderWidth - 16, velocityLaneArea.getHeight()),
        juce::Justification::centredLeft, true);
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(velocityLaneArea);
    g.setColour(roleColour(palette::panel));
    g.fillRect(velocityLaneArea);
    if (pattern->notes.empty())
    {
        g.setColour(roleColour(palette::secondaryText));
        g.drawText("Click a step to add a hit. Drag a hit up/down for velocity.",
                   velocityLaneArea.reduced(5, 0), juce::Justification::centredLeft, true);
        return;
    }
    const auto row = std::find(rows.begin(), rows.end(), selectedRow);
    if (row == rows.end())
        return;
    const auto rowIndex = static_cast<std::size_t>(row - rows.begin());
    const float margin = std::min(0.12f * stepWidth, 3.0f);
    for (int s = firstVisibleStep; s < stepCount(); ++s)
    {
        const float x = stepColumnX(view, s);
        if (x >= gridRight)
            break;
        const int noteIndex = hits.cellNote[rowIndex * steps.size() + static_cast<std::size_t>(s)];
        if (noteIndex < 0)
            continue;
        const Note& note = pattern->notes[static_cast<std::size_t>(noteIndex)];
        const float height = static_cast<float>(velocityLaneArea.getHeight() - 3) *
                             static_cast<float>(std::clamp(note.velocity, 0, 127)) / 127.0f;
        const PaletteRole role = note.locked         ? palette::secondaryText
                                 : s == selectedStep ? palette::text
                                                     : palette::accent;
        g.setColour(roleColour(role).withAlpha(note.probability <= 0.0f ? 0.3f : 1.0f));
        g.fillRect(x + margin, static_cast<float>(velocityLaneArea.getBottom()) - height,
                   stepWidth - 2.0f * margin, height);
    }
}

void Workspace::ChannelRack::paintOverview(juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(barLaneArea.getUnion(gridArea).getUnion(velocityLaneArea));
    const Track* track = workspace.selectedTrack();
    const Song& song = workspace.documentSession.song();
    const int visibleRows = std::min(static_cast<int>(rows.size()) - firstVisibleRow,
                                     std::max(0, gridArea.getHeight() / std::max(rowHeight, 1)));
    std::vector<bool> audible(static_cast<std::size_t>(std::max(visibleRows, 0)));
    for (int r = 0; r < visibleRows; ++r)
        audible[static_cast<std::size_t>(r)] =
            track != nullptr &&
            song.isStepRowAudible(*track, rowPitchFor(rows[static_cast<std::size_t>(firstVisibleRow + r)]));

    float lastLabel = -40.0f;
    std::array<std::uint8_t, 32> all {};
    std::array<std::uint8_t, 32> sounding {};
    juce::RectangleList<float> allBars;
    juce::RectangleList<float> soundingBars;
    const juce::Colour cellColour = roleColour(palette::controlSurface);
    const juce::Colour allColour = roleColour(palette::secondaryText).withAlpha(0.4f);
    const juce::Colour soundingColour = roleColour(palette::accent);
    const auto laneY = static_cast<float>(barLaneArea.getY());
    for (std::size_t f = 0; f < steps.size();)
    {
        const int bar = steps[f].bar;
        std::size_t n = 0;
        while (f + n < steps.size() && steps[f + n].bar == bar)
            ++n;
        const float x = static_cast<float>(f) * stepWidth + static_cast<float>(gridArea.getX());
        if (x - lastLabel > 29.0f)
        {
            g.setColour(roleColour(palette::text));
            g.setFont(10.0f);
            g.drawText(juce::String(bar + 1), juce::Rectangle<float>(x + 1.0f, laneY, 30.0f, 20.0f),
                       juce::Justification::centredLeft, true);
            lastLabel = x;
        }
        const float cellWidth = std::max(static_cast<float>(n) * stepWidth - 1.0f, 0.5f);
        const int k = overviewSlotCount(static_cast<int>(n), cellWidth);
        const float slotWidth = cellWidth / static_cast<float>(k);
        const float barWidth = std::max(0.5f, slotWidth - std::min(0.2f * slotWidth, 1.0f));
        for (int r = 0; r < visibleRows; ++r)
        {
            const juce::Rectangle<float> cell(x + 0.5f,
                                              static_cast<float>(gridArea.getY() + r * rowHeight + 3),
                                              cellWidth, static_cast<float>(rowHeight - 7));
            g.setColour(cellColour);
            g.fillRect(cell.toNearestInt());
            std::fill(all.begin(), all.begin() + k, std::uint8_t { 0 });
            std::fill(sounding.begin(), sounding.begin() + k, std::uint8_t { 0 });
            const std::size_t base = static_cast<std::size_t>(firstVisibleRow + r) * steps.size() + f;
            for (std::size_t j = 0; j < n; ++j)
            {
                const auto slot = j * static_cast<std::size_t>(k) / n;
                all[slot] = std::max(all[slot], hits.cellVelocity[base + j]);
                if (audible[static_cast<std::size_t>(r)])
                    sounding[slot] = std::max(sounding[slot], hits.cellAudibleVelocity[base + j]);
            }
            allBars.clear();
            soundingBars.clear();
            for (int s = 0; s < k; ++s)
            {
                const float sx = cell.getX() + static_cast<float>(s) * slotWidth;
                const auto velocityBar = [&](std::uint8_t v)
                {
                    const float h = std::max(2.0f, static_cast<float>(v) * cell.getHeight() / 127.0f);
                    return juce::Rectangle<float>(sx, cell.getBottom() - h, barWidth, h);
                };
                if (all[static_cast<std::size_t>(s)] > 0)
                    allBars.addWithoutMerging(velocityBar(all[static_cast<std::size_t>(s)]));
                if (sounding[static_cast<std::size_t>(s)] > 0)
                    soundingBars.addWithoutMerging(velocityBar(sounding[static_cast<std::size_t>(s)]));
            }
            g.setColour(allColour);
            g.fillRectList(allBars);
            g.setColour(soundingColour);
            g.fillRectList(soundingBars);
            if (bar == focusedBar || bar == playingBar)
            {
                g.setColour(roleColour(bar == playingBar ? palette::focus : palette::text));
                g.drawRect(cell, 1.0f);
            }
        }
        f += n;
    }
    g.setColour(roleColour(palette::text));
    g.setFont(10.0f);
    g.drawText("Overview: click a bar to open its editable steps. Enter opens the selected bar.",
               velocityLaneArea.reduced(4), juce::Justification::centredLeft, true);
}

} // namespace quillvane::desktop
