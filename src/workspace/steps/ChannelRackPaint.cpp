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
    // Ceiling division, so a partial step at the end of the bar counts as a whole one. For
    // example, a span of 2.5 grid steps counts as 3.
    return (bar.end - bar.start + stepGridTicks - 1) / stepGridTicks;
}

// A cell: a pixel-aligned rectangle with corners cut by up to three pixels (a plain one when the
// cells are too narrow for corners), as bands that do not overlap: every pixel is filled once.
// Whole-pixel rectangles keep a page of thousands of cells cheap, where rounded paths would not be.
void addCellShape(juce::RectangleList<int>& list, juce::Rectangle<float> bounds, bool rounded)
{
    const auto cell = bounds.toNearestInt();
    // Below 7 px in either direction the cut-corner bands would have no width, so a plain
    // rectangle is used.
    if (!rounded || cell.getWidth() < 7 || cell.getHeight() < 7)
    {
        list.addWithoutMerging(cell);
        return;
    }
    const int x = cell.getX();
    const int y = cell.getY();
    const int w = cell.getWidth();
    const int h = cell.getHeight();
    // The band heights are 1 + 2 + (h - 6) + 2 + 1 = h. For example, a 10 x 10 cell gives bands 4,
    // 8, 10, 8 and 4 px wide.
    list.addWithoutMerging({ x + 3, y, w - 6, 1 });
    list.addWithoutMerging({ x + 1, y + 1, w - 2, 2 });
    list.addWithoutMerging({ x, y + 3, w, h - 6 });
    list.addWithoutMerging({ x + 1, y + h - 3, w - 2, 2 });
    list.addWithoutMerging({ x + 3, y + h - 1, w - 6, 1 });
}

// The background of a row band that its cells leave showing: above and below the cells' middle
// (from `middleTop` to `middleBottom`) the whole band, in between the gaps beside the cells,
// whose pixel columns `cells` gives in order. The cells are opaque, so filling only this gives
// the pixels filling the whole band would.
void addBandBackground(juce::RectangleList<int>& list, juce::Rectangle<int> band, int middleTop,
                       int middleBottom, const std::vector<juce::Range<int>>& cells)
{
    // The list is cleared first, because the caller reuses one list for every band.
    list.clear();
    middleTop = std::clamp(middleTop, band.getY(), band.getBottom());
    middleBottom = std::clamp(middleBottom, middleTop, band.getBottom());
    list.addWithoutMerging(band.withBottom(middleTop));
    list.addWithoutMerging(band.withTop(middleBottom));
    // covered is the rightmost pixel already filled. Overlapping or touching cell ranges therefore
    // leave no gap, and nothing is filled twice. For example, in a band 0..100 with cells [10,20)
    // and [25,40), the gaps are [0,10), [20,25) and [40,100).
    int covered = band.getX();
    for (const auto& cell : cells)
    {
        if (cell.getStart() > covered)
            list.addWithoutMerging(
                { covered, middleTop, cell.getStart() - covered, middleBottom - middleTop });
        covered = std::max(covered, cell.getEnd());
    }
    if (covered < band.getRight())
        list.addWithoutMerging({ covered, middleTop, band.getRight() - covered, middleBottom - middleTop });
}

// The short marks in cells ("+", "L", "0%"), drawn once per text and colour into a small image
// and stamped from there.
class MarkStamps
{
public:
    void draw(juce::Graphics& g, const juce::String& text, float height, juce::Colour colour,
              juce::Rectangle<float> box)
    {
        // The cache key joins text, colour and font height, so any change among them renders a new
        // image.
        const juce::String key = text + "/" + colour.toString() + "/" + juce::String(height);
        auto found = images.find(key);
        if (found == images.end())
        {
            const juce::Font font(height);
            // The image is 2 px larger than the text in each direction and starts transparent.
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
        // Stamped centred on the box, rounded to whole pixels.
        g.drawImageAt(image, juce::roundToInt(centre.x - static_cast<float>(image.getWidth()) / 2.0f),
                      juce::roundToInt(centre.y - static_cast<float>(image.getHeight()) / 2.0f));
    }

private:
    // The cache lives only as long as its MarkStamps object. paint creates one per call.
    std::map<juce::String, juce::Image> images;
};

} // namespace

void Workspace::ChannelRack::paint(juce::Graphics& g)
{
    const MidiPattern* pattern = currentPattern();
    const auto pageArea = barLaneArea.getUnion(gridArea);
    const auto nameBox = juce::Rectangle<int>(8, barLaneTop, rowHeaderWidth - 16, 22);
    const auto piano = pianoRollButton.getBounds();
    // The caption area runs from the right of the piano roll button to the panel's edge.
    const auto captionBox = juce::Rectangle<int>(piano.getRight() + 8, piano.getY(),
                                                 getWidth() - piano.getRight() - 16, piano.getHeight());
    // A shown page fills its own background band by band (below), so that each band's pixels are
    // still in the cache when its lines and cells go over them; the captions never meet it.
    const bool pageShown = pattern != nullptr && workspace.selectedTrack() != nullptr &&
                           unavailableMessage.isEmpty() && !rows.empty() && isViewCurrent();
    // Band-by-band background is used only when the page cannot overlap the name or the caption.
    // Otherwise the whole window is filled in one pass.
    const bool bandBackground =
        pageShown && !pageArea.intersects(nameBox) && !pageArea.intersects(captionBox);
    {
        // The excluded page area only limits this one fill. The saved state restores the clip
        // afterwards.
        juce::Graphics::ScopedSaveState saved(g);
        if (bandBackground)
            g.excludeClipRegion(pageArea);
        g.fillAll(roleColour(palette::windowBackground));
    }
    const auto view = gridView();
    const float gridRight = static_cast<float>(gridArea.getRight());
    const float laneY = static_cast<float>(barLaneArea.getY());
    const auto gridY = static_cast<float>(gridArea.getY());
    const auto gridHeight = static_cast<float>(gridArea.getHeight());
    // Increased contrast uses the subtle line role for grid lines.
    const juce::Colour lineColour =
        roleColour(isIncreasedContrast() ? palette::subtleLine : palette::outline);
    // The bar and beat lines down the grid, the bar lane's labels and the playing column.
    // `withLane`: the region painted reaches the bar lane's labels; nothing right of `right`
    // is painted.
    const auto paintColumns = [&](juce::Graphics& cg, bool withLane, float right)
    {
        // Prevents the same bar from being labelled twice in the narrow-label case.
        int lastLabelledBar = -1;
        for (int s = firstVisibleStep; s < stepCount(); ++s)
        {
            const float x = stepColumnX(view, s);
            if (x >= gridRight || x >= right)
                break;
            const auto& column = steps[static_cast<std::size_t>(s)];
            const auto& bar = bars[static_cast<std::size_t>(column.bar)];
            // d is the column's offset into its bar. The beat length q is at least 1, so the
            // modulo below never divides by zero.
            const std::int64_t d = column.tick - bar.start;
            const std::int64_t q = std::max<std::int64_t>(bar.beatTicks(), 1);
            const bool barStart = d == 0;
            const bool beatStart = d % q == 0;
            // Bar starts get a 2 px line. Other lines are drawn only when columns are at least 5
            // px wide: beat starts at full colour, the other steps at 40% alpha.
            if (barStart)
            {
                cg.setColour(roleColour(palette::outline));
                cg.fillRect(x, gridY, 2.0f, gridHeight);
            }
            else if (stepWidth >= 5.0f)
            {
                cg.setColour(beatStart ? lineColour : lineColour.withAlpha(0.4f));
                cg.fillRect(x, gridY, 1.0f, gridHeight);
            }

            // The label's room: with more than 4 bars per view, a bar start gets its whole bar's
            // width. Otherwise it gets q / 240 columns, but at least one column.
            const float w =
                std::max(1.0f, barStart && barsPerView > 4
                                   ? static_cast<float>(barStepCountOf(bar)) * stepWidth
                                   : static_cast<float>(std::max<std::int64_t>(1, q / 240)) * stepWidth);
            if (withLane && (barStart || (beatStart && stepWidth >= 12.0f)))
            {
                cg.setColour(roleColour(palette::text));
                cg.setFont(11.0f);
                if (w >= 14.0f)
                {
                    // One bar per view shows the beat number. Wide steps show bar.beat, so bar
                    // index 2 at beat index 1 gives "3.2". Otherwise only the bar number is shown.
                    const juce::String label =
                        barsPerView == 1     ? juce::String(d / q + 1)
                        : stepWidth >= 12.0f ? juce::String(column.bar + 1) + "." + juce::String(d / q + 1)
                                             : juce::String(column.bar + 1);
                    cg.drawText(label, juce::Rectangle<float>(x + 2.0f, laneY, w - 2.0f, 21.0f),
                                juce::Justification::centredLeft, true);
                }
                else if (barStart)
                {
                    // When the labels are too narrow, only every k-th bar is labelled, counted
                    // from the page's first bar. k = ceil(32 / w) keeps the 32 px labels apart.
                    // For example, w = 10 gives every 4th bar.
                    const int k = std::max(1, static_cast<int>(std::ceil(32.0f / w)));
                    if ((column.bar - pageStartBar()) % k == 0 && column.bar != lastLabelledBar)
                    {
                        cg.drawText(juce::String(column.bar + 1),
                                    juce::Rectangle<float>(x + 2.0f, laneY, 32.0f, 21.0f),
                                    juce::Justification::centredLeft, true);
                        lastLabelledBar = column.bar;
                    }
                }
            }
            // Sub-beat labels appear only in the one-bar view, on columns at least 20 px wide, for
            // steps that are not beat starts.
            if (withLane && barsPerView == 1 && stepWidth >= 20.0f && !beatStart)
                if (const char* sub = stepSubBeatLabel(q, d % q); sub != nullptr)
                {
                    cg.setColour(roleColour(palette::secondaryText));
                    cg.setFont(9.0f);
                    cg.drawText(sub, juce::Rectangle<float>(x + 3.0f, laneY, stepWidth - 3.0f, 21.0f),
                                juce::Justification::centredLeft, true);
                }
            if (s == playingStep)
            {
                cg.setColour(roleColour(palette::focus).withAlpha(0.3f));
                // The playing column spans both the bar lane and the grid. It is at least 2 px
                // wide, and the width is floored to whole pixels.
                cg.fillRect(x, laneY, stepWidth < 3.0f ? 2.0f : std::floor(stepWidth),
                            static_cast<float>(barLaneArea.getHeight()) + gridHeight);
            }
        }
    };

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
    // A stale view draws nothing but the background.
    if (!isViewCurrent())
        return;

    g.setColour(roleColour(palette::secondaryText));
    g.setFont(11.0f);
    g.drawText(juce::String::fromUTF8(pattern->name.c_str()) + (editable ? "" : " / locked"), nameBox,
               juce::Justification::centredLeft, true);

    if (selectedStep >= 0 && selectedStep < stepCount())
    {
        if (captionBox.getWidth() > 149)
        {
            juce::String caption = rowName(selectedRow) + " | ";
            const auto cell = std::find(rows.begin(), rows.end(), selectedRow);
            // The hit index is row-major: row index * steps.size() + step, with -1 meaning an
            // empty step. For example, with 16 steps, row 2 and step 5 give 37.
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
            g.drawText(caption, captionBox, juce::Justification::centredLeft, true);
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
        paintOverview(g, bandBackground);
        return;
    }

    // The rows that fit in the grid, limited to those left after the first visible row.
    const int visibleRows = std::min(static_cast<int>(rows.size()) - firstVisibleRow,
                                     std::max(0, gridArea.getHeight() / std::max(rowHeight, 1)));
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(pageArea);
        // The area actually being repainted. Bands outside it are skipped.
        const auto region = g.getClipBounds();

        const Track* track = workspace.selectedTrack();
        const Song& song = workspace.documentSession.song();
        const juce::Colour evenBeat = roleColour(palette::controlSurface);
        const juce::Colour oddBeat = roleColour(palette::hoveredSurface);
        const juce::Colour accent = roleColour(palette::accent);
        const juce::Colour focus = roleColour(palette::focus);
        const bool rounded = stepWidth >= 5.0f;
        // Empty cells share two colours: each colour is filled once per row.
        std::array<juce::RectangleList<int>, 2> empty;
        MarkStamps stamps;
        // The selection outline and the playing strips are collected during the bands and drawn
        // after all of them, so no later band's cells cover them.
        std::optional<juce::Rectangle<float>> selectedCell;
        juce::RectangleList<float> playing;
        // The page is painted in horizontal bands, one per row (the first one with the bar lane,
        // the last one with the grid below the rows): the background, the columns' lines and the
        // row's cells, each band only where the region being painted reaches. Every pixel sees
        // the same drawing in the same order as when each layer covered the whole page, as a
        // row's cells and marks never leave its band.
        const int laneTop = barLaneArea.getY();
        const int cellsTop = gridArea.getY();
        // The pixel columns of the cells, the same in every row.
        std::vector<juce::Range<int>> cellColumns;
        // The cell columns are measured once on row 0 and reused for every row's background gaps.
        for (int s = firstVisibleStep; s < stepCount() && stepColumnX(view, s) < gridRight; ++s)
        {
            const auto cell = stepBounds(0, s).toNearestInt();
            cellColumns.emplace_back(cell.getX(), cell.getRight());
        }
        juce::RectangleList<int> bandFill;
        // The loop runs one band past the last row (r == visibleRows). That band covers the grid
        // below the rows, which has lines but no cells. The first band starts high enough to
        // include the bar lane.
        for (int r = 0; r <= visibleRows; ++r)
        {
            const int top = r == 0 ? std::min(laneTop, cellsTop) : cellsTop + r * rowHeight;
            const int bottom = r == visibleRows ? gridArea.getBottom() : cellsTop + (r + 1) * rowHeight;
            const auto band = juce::Rectangle<int>(pageArea.getX(), top, pageArea.getWidth(), bottom - top)
                                  .getIntersection(region);
            if (band.isEmpty())
                continue;
            juce::Graphics::ScopedSaveState bandState(g);
            g.reduceClipRegion(band);
            if (bandBackground)
            {
                g.setColour(roleColour(palette::windowBackground));
                // The first and last bands have no cell middles, so they are filled whole. Row
                // bands fill only around the cells, inside the 3 px cut corners.
                if (r == 0 || r == visibleRows)
                    g.fillRect(band);
                else
                {
                    // The cells cover their middle rows edge to edge, between their cut corners.
                    const auto cellArea = stepBounds(r, firstVisibleStep).toNearestInt();
                    addBandBackground(bandFill, band, cellArea.getY() + 3, cellArea.getBottom() - 3,
                                      cellColumns);
                    g.fillRectList(bandFill);
                }
            }
            // The lane labels are drawn only when this band reaches into the lane's 21 px label
            // strip.
            paintColumns(g, band.getY() < laneTop + 21, static_cast<float>(band.getRight()));
            if (r == visibleRows)
                continue;

            // Only the cells near the region being painted are drawn (with room for their marks):
            // nothing of the others would show.
            const auto near = band.toFloat().expanded(16.0f);
            const int rowIndex = firstVisibleRow + r;
            const int pitch = rows[static_cast<std::size_t>(rowIndex)];
            const bool audible = track != nullptr && song.isStepRowAudible(*track, rowPitchFor(pitch));
            empty[0].clear();
            empty[1].clear();
            for (int s = firstVisibleStep; s < stepCount(); ++s)
            {
                const float columnX = stepColumnX(view, s);
                if (columnX >= gridRight || columnX >= near.getRight())
                    break;
                if (columnX + stepWidth <= near.getX())
                    continue;
                const auto& column = steps[static_cast<std::size_t>(s)];
                const auto& bar = bars[static_cast<std::size_t>(column.bar)];
                const std::int64_t q = std::max<std::int64_t>(bar.beatTicks(), 1);
                // Cell colours alternate with the beat's parity inside its bar.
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
                    // Audible hits with a non-zero chance blend toward the accent by velocity:
                    // 0.38 at velocity 0, 1.0 at 127. Muted rows and zero-chance hits use a flat
                    // 0.23.
                    const float mix =
                        audible && note.probability > 0.0f
                            ? 0.38f + 0.62f * static_cast<float>(hits.cellVelocity[cell]) / 127.0f
                            : 0.23f;
                    const juce::Colour fill = (even ? evenBeat : oddBeat).interpolatedWith(accent, mix);
                    juce::RectangleList<int> shape;
                    addCellShape(shape, bounds, rounded);
                    g.setColour(fill);
                    g.fillRectList(shape);
                    // At 8 px and wider, a 2 px velocity bar runs along the cell's bottom, at
                    // least 1 px long. For example, velocity 64 in a 30 px cell gives about 12 px.
                    if (stepWidth >= 8.0f)
                    {
                        const juce::Colour mark = stepMarkColour(fill);
                        g.setColour(mark);
                        g.fillRect(bounds.getX() + 3.0f, bounds.getBottom() - 4.0f,
                                   std::max(1.0f, static_cast<float>(hits.cellVelocity[cell]) *
                                                      (bounds.getWidth() - 6.0f) / 127.0f),
                                   2.0f);
                        // "+" marks a cell holding more than one note. Otherwise, in cells wider
                        // than 22 px, "L" marks a locked note and "0%" a zero-chance note, and
                        // locked wins when both apply.
                        if (hits.cellCount[cell] > 1)
                            stamps.draw(g, "+", 10.0f, mark, bounds.reduced(2.0f));
                        else if (bounds.getWidth() > 22.0f && (note.locked || note.probability <= 0.0f))
                            stamps.draw(g, note.locked ? "L" : "0%", 9.0f, mark, bounds.reduced(4.0f));
                    }
                }
                if (pitch == selectedRow && s == selectedStep)
                    selectedCell = bounds;
                // The playing step's marker is a strip at the cell's left edge, 2 px wide, or the
                // cell's width if narrower, but at least 1 px.
                if (s == playingStep)
                    playing.addWithoutMerging(
                        bounds.withWidth(std::max(1.0f, std::min(bounds.getWidth(), 2.0f))));
            }
            g.setColour(evenBeat);
            g.fillRectList(empty[0]);
            g.setColour(oddBeat);
            g.fillRectList(empty[1]);
        }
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
    // This clip stays in effect until the function returns.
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
    // The lane shows nothing when the selected row is not among the listed rows.
    const auto row = std::find(rows.begin(), rows.end(), selectedRow);
    if (row == rows.end())
        return;
    const auto rowIndex = static_cast<std::size_t>(row - rows.begin());
    // The gap between lane bars is 12% of a step, never more than 3 px per side.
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
        // The bar height is proportional to the clamped velocity over the lane's height minus 3
        // px, measured up from the bottom.
        const float height = static_cast<float>(velocityLaneArea.getHeight() - 3) *
                             static_cast<float>(std::clamp(note.velocity, 0, 127)) / 127.0f;
        // Locked notes use the secondary colour and the selected step the text colour. Zero-chance
        // notes are drawn at 30% alpha.
        const PaletteRole role = note.locked         ? palette::secondaryText
                                 : s == selectedStep ? palette::text
                                                     : palette::accent;
        g.setColour(roleColour(role).withAlpha(note.probability <= 0.0f ? 0.3f : 1.0f));
        g.fillRect(x + margin, static_cast<float>(velocityLaneArea.getBottom()) - height,
                   stepWidth - 2.0f * margin, height);
    }
}

void Workspace::ChannelRack::paintOverview(juce::Graphics& g, bool fillBackground)
{
    juce::Graphics::ScopedSaveState saved(g);
    // Everything in the overview stays inside the bar lane, the grid and the velocity lane.
    g.reduceClipRegion(barLaneArea.getUnion(gridArea).getUnion(velocityLaneArea));
    const Track* track = workspace.selectedTrack();
    const Song& song = workspace.documentSession.song();
    const int visibleRows = std::min(static_cast<int>(rows.size()) - firstVisibleRow,
                                     std::max(0, gridArea.getHeight() / std::max(rowHeight, 1)));
    // Each visible row's audibility is computed once, before the bands.
    std::vector<bool> audible(static_cast<std::size_t>(std::max(visibleRows, 0)));
    for (int r = 0; r < visibleRows; ++r)
        audible[static_cast<std::size_t>(r)] =
            track != nullptr &&
            song.isStepRowAudible(*track, rowPitchFor(rows[static_cast<std::size_t>(firstVisibleRow + r)]));

    // Each bar's columns and where its cells lie.
    struct BarCells
    {
        int bar = 0;
        std::size_t first = 0;
        std::size_t count = 0;
        float x = 0.0f;
        float cellWidth = 0.0f;
        int slots = 1;
        float slotWidth = 0.0f;
        float barWidth = 0.0f;
    };
    std::vector<BarCells> barCells;
    // Groups the consecutive columns that share a bar into one entry. A bar's entry is placed from
    // its first column's index alone, with no scroll offset.
    for (std::size_t f = 0; f < steps.size();)
    {
        BarCells cells;
        cells.bar = steps[f].bar;
        cells.first = f;
        while (f + cells.count < steps.size() && steps[f + cells.count].bar == cells.bar)
            ++cells.count;
        cells.x = static_cast<float>(f) * stepWidth + static_cast<float>(gridArea.getX());
        // A bar's cell spans its columns less a 1 px gap, at least 0.5 px.
        cells.cellWidth = std::max(static_cast<float>(cells.count) * stepWidth - 1.0f, 0.5f);
        cells.slots = overviewSlotCount(static_cast<int>(cells.count), cells.cellWidth);
        cells.slotWidth = cells.cellWidth / static_cast<float>(cells.slots);
        // Each velocity bar leaves a gap of 20% of its slot, at most 1 px. For example, a 4 px
        // slot gives a 3.2 px bar.
        cells.barWidth = std::max(0.5f, cells.slotWidth - std::min(0.2f * cells.slotWidth, 1.0f));
        barCells.push_back(cells);
        f += cells.count;
    }

    // The pixel columns of the cells, the same in every row.
    std::vector<juce::Range<int>> cellColumns;
    for (const BarCells& cells : barCells)
    {
        const auto cell = juce::Rectangle<float>(cells.x + 0.5f, 0.0f, cells.cellWidth, 1.0f).toNearestInt();
        cellColumns.emplace_back(cell.getX(), cell.getRight());
    }
    juce::RectangleList<int> bandFill;
    const juce::Colour background = roleColour(palette::windowBackground);
    const auto region = g.getClipBounds();
    // The bar lane with the bar numbers, then the grid in horizontal bands, one per row: each
    // band's pixels are still in the cache while its cells go over them. Every pixel sees the same
    // drawing in the same order as when the bars were drawn one after the other, as a cell and
    // its marks never leave their row.
    {
        const auto lane = barLaneArea.getIntersection(region);
        juce::Graphics::ScopedSaveState laneState(g);
        g.reduceClipRegion(barLaneArea);
        if (fillBackground && !lane.isEmpty())
        {
            g.setColour(background);
            g.fillRect(lane);
        }
        // A bar number is drawn only when its bar starts more than 29 px after the last labelled
        // one. Starting at -40 lets the first bar be labelled.
        float lastLabel = -40.0f;
        const auto laneY = static_cast<float>(barLaneArea.getY());
        for (const BarCells& cells : barCells)
            if (cells.x - lastLabel > 29.0f)
            {
                if (!lane.isEmpty())
                {
                    g.setColour(roleColour(palette::text));
                    g.setFont(10.0f);
                    g.drawText(juce::String(cells.bar + 1),
                               juce::Rectangle<float>(cells.x + 1.0f, laneY, 30.0f, 20.0f),
                               juce::Justification::centredLeft, true);
                }
                // lastLabel advances even when the lane is outside the repainted region, so the
                // same bars are labelled whatever region is painted.
                lastLabel = cells.x;
            }
    }

    std::array<std::uint8_t, 32> all {};
    std::array<std::uint8_t, 32> sounding {};
    juce::RectangleList<float> allBars;
    juce::RectangleList<float> soundingBars;
    const juce::Colour cellColour = roleColour(palette::controlSurface);
    const juce::Colour allColour = roleColour(palette::secondaryText).withAlpha(0.4f);
    const juce::Colour soundingColour = roleColour(palette::accent);
    for (int r = 0; r <= visibleRows; ++r)
    {
        const int top = gridArea.getY() + r * rowHeight;
        const int bottom = r == visibleRows ? gridArea.getBottom() : top + rowHeight;
        const auto band = juce::Rectangle<int>(gridArea.getX(), top, gridArea.getWidth(), bottom - top)
                              .getIntersection(region);
        if (band.isEmpty())
            continue;
        juce::Graphics::ScopedSaveState bandState(g);
        g.reduceClipRegion(band);
        if (fillBackground)
        {
            g.setColour(background);
            if (r == visibleRows)
                g.fillRect(band);
            else
            {
                // The overview cells have no cut corners, so only the gaps beside the cells are
                // filled between the cell's top and bottom.
                addBandBackground(bandFill, band, top + 3, top + rowHeight - 4, cellColumns);
                g.fillRectList(bandFill);
            }
        }
        if (r == visibleRows)
            continue;
        for (const BarCells& cells : barCells)
        {
            // Bars entirely outside the band, with 1 px of slack, are skipped.
            if (cells.x + 0.5f >= static_cast<float>(band.getRight() + 1) ||
                cells.x + 0.5f + cells.cellWidth <= static_cast<float>(band.getX() - 1))
                continue;
            const int k = cells.slots;
            const std::size_t n = cells.count;
            const juce::Rectangle<float> cell(cells.x + 0.5f, static_cast<float>(top + 3), cells.cellWidth,
                                              static_cast<float>(rowHeight - 7));
            g.setColour(cellColour);
            g.fillRect(cell.toNearestInt());
            // Only the k slots this bar uses are reset.
            std::fill(all.begin(), all.begin() + k, std::uint8_t { 0 });
            std::fill(sounding.begin(), sounding.begin() + k, std::uint8_t { 0 });
            const std::size_t base =
                static_cast<std::size_t>(firstVisibleRow + r) * steps.size() + cells.first;
            for (std::size_t j = 0; j < n; ++j)
            {
                // Spreads n columns evenly over k slots, and each slot keeps its loudest hit. For
                // example, 16 columns in 4 slots put columns 0 to 3 in slot 0.
                const auto slot = j * static_cast<std::size_t>(k) / n;
                all[slot] = std::max(all[slot], hits.cellVelocity[base + j]);
                // The sounding bars use the audible velocities and stay empty for rows that are
                // not audible.
                if (audible[static_cast<std::size_t>(r)])
                    sounding[slot] = std::max(sounding[slot], hits.cellAudibleVelocity[base + j]);
            }
            allBars.clear();
            soundingBars.clear();
            for (int s = 0; s < k; ++s)
            {
                const float sx = cell.getX() + static_cast<float>(s) * cells.slotWidth;
                const auto velocityBar = [&](std::uint8_t v)
                {
                    // Bars are at least 2 px tall, so quiet hits stay visible. They rise from the
                    // cell's bottom.
                    const float h = std::max(2.0f, static_cast<float>(v) * cell.getHeight() / 127.0f);
                    return juce::Rectangle<float>(sx, cell.getBottom() - h, cells.barWidth, h);
                };
                if (all[static_cast<std::size_t>(s)] > 0)
                    allBars.addWithoutMerging(velocityBar(all[static_cast<std::size_t>(s)]));
                if (sounding[static_cast<std::size_t>(s)] > 0)
                    soundingBars.addWithoutMerging(velocityBar(sounding[static_cast<std::size_t>(s)]));
            }
            // All hits are drawn translucent first, and the sounding ones in the accent colour
            // over them.
            g.setColour(allColour);
            g.fillRectList(allBars);
            g.setColour(soundingColour);
            g.fillRectList(soundingBars);
            // The focused bar is outlined in the text colour. The playing bar is outlined in the
            // focus colour, which wins when a bar is both.
            if (cells.bar == focusedBar || cells.bar == playingBar)
            {
                g.setColour(roleColour(cells.bar == playingBar ? palette::focus : palette::text));
                g.drawRect(cell, 1.0f);
            }
        }
    }
    g.setColour(roleColour(palette::text));
    g.setFont(10.0f);
    g.drawText("Overview: click a bar to open its editable steps. Enter opens the selected bar.",
               velocityLaneArea.reduced(4), juce::Justification::centredLeft, true);
}

} // namespace quillvane::desktop
