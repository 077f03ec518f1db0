/*
 * Turns a pattern into the Steps grid: stepBars converts the pattern's bars into BarSpan values,
 * pageStartBar and pageColumns cut a page of 240-tick columns out of them, and indexStepHits maps
 * each note's unswung start onto a row-and-column cell of that page. The other functions map the
 * view geometry to cell rectangles and back, build new hits, choose the selected row, turn song
 * time into a pattern tick and a playing column, and pick mark colours and sub-beat labels. The
 * columns passed to indexStepHits and playingColumn must come from the same bars passed beside
 * them, since both look up bars through each column's bar field.
 */
#include "workspace/steps/StepGrid.h"

#include "document/model/MidiEvents.h"
#include "document/model/MidiPattern.h"
#include "document/model/Track.h"
#include "document/patterns/PatternSteps.h"
#include "shell/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace quillvane::desktop
{

// Copies the bar bounds and its meter fields into the window-free BarSpan; the meter's click
// groups become the beat groups.
BarSpan barSpanOf(const PatternBar& bar)
{
    BarSpan span;
    span.start = bar.start;
    span.end = bar.end;
    span.nominalEnd = bar.nominalEnd;
    span.meterTick = bar.meter.tick;
    span.numerator = bar.meter.numerator;
    span.denominator = bar.meter.denominator;
    span.beatGroups = bar.meter.clickGroups;
    return span;
}

std::optional<std::vector<BarSpan>> stepBars(const MidiPattern& pattern)
{
    std::vector<PatternBar> bars;
    try
    {
        bars = patternBars(pattern);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
    // Checked before any conversion, so an overlong pattern costs no BarSpan copies.
    if (bars.size() > maxStepsBars)
        return std::nullopt;
    std::vector<BarSpan> spans;
    spans.reserve(bars.size());
    for (const auto& bar : bars)
        spans.push_back(barSpanOf(bar));
    return spans;
}

int pageStartBar(int focusedBar, int barsPerView) noexcept
{
    // The max guards a zero or negative page size against dividing by zero. Example: focused bar 5
    // with 4 bars per view gives 5 - 5 % 4 = 4.
    const int perView = std::max(barsPerView, 1);
    return focusedBar - focusedBar % perView;
}

std::vector<StepColumn> pageColumns(const std::vector<BarSpan>& bars, int pageStart, int barsPerView)
{
    std::vector<StepColumn> columns;
    const int count = static_cast<int>(bars.size());
    // A negative pageStart starts at bar 0 but still ends at pageStart + barsPerView, and the loop
    // stops at the last bar; the binary searches over the result need ascending ticks, so the bars
    // must be in start order.
    for (int b = std::max(pageStart, 0); b < count && b < pageStart + barsPerView; ++b)
    {
        const auto& bar = bars[static_cast<std::size_t>(b)];
        // A 900-tick bar yields columns at 0, 240, 480 and 720 from its start, the last one
        // covering only 180 ticks.
        for (std::int64_t t = bar.start; t < bar.end; t += stepGridTicks)
            columns.push_back({ t, b });
    }
    return columns;
}

int barIndexAt(const std::vector<BarSpan>& bars, std::int64_t tick) noexcept
{
    // upper_bound finds the first bar starting after the tick, and the one before it is the
    // answer; only starts are compared, so a tick past the last bar's end still maps to the last
    // bar.
    const auto after = std::upper_bound(bars.begin(), bars.end(), tick,
                                        [](std::int64_t t, const BarSpan& bar) { return t < bar.start; });
    if (after == bars.begin())
        return -1;
    return static_cast<int>(after - bars.begin()) - 1;
}

void indexStepHits(const MidiPattern* pattern, const std::vector<int>& rows, const std::vector<BarSpan>& bars,
                   const std::vector<StepColumn>& steps, StepHitIndex& index)
{
    // All four arrays are resized and reset before the early return, so a call without a pattern
    // or page still leaves a consistent index of rows x steps cells.
    const std::size_t cells = rows.size() * steps.size();
    index.cellNote.assign(cells, -1);
    index.cellCount.assign(cells, 0);
    index.cellVelocity.assign(cells, 0);
    index.cellAudibleVelocity.assign(cells, 0);
    index.offGridCount = 0;
    if (pattern == nullptr || steps.empty() || rows.empty() || bars.empty())
        return;

    // Maps each MIDI pitch 0-127 to its row, -1 when it has none; a pitch listed twice ends up on
    // its later row.
    std::array<int, 128> rowOfPitch {};
    rowOfPitch.fill(-1);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows[r] >= 0 && rows[r] < 128)
            rowOfPitch[static_cast<std::size_t>(rows[r])] = static_cast<int>(r);

    // The page runs from its first column to the end of its last column's bar, so notes inside a
    // short last column still count.
    const std::int64_t firstTick = steps.front().tick;
    const std::int64_t pageEnd = bars[static_cast<std::size_t>(steps.back().bar)].end;
    const std::size_t stepCount = steps.size();
    const auto& notes = pattern->notes;
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const Note& note = notes[i];
        if (note.pitch < 0 || note.pitch > 127)
            continue;
        const int row = rowOfPitch[static_cast<std::size_t>(note.pitch)];
        if (row < 0)
            continue;
        // Notes are placed by their start without swing, so swung hits still land on their step; a
        // note with no unswung start is skipped.
        const auto unswung = unswungStart(note);
        if (!unswung.has_value())
            continue;
        const std::int64_t u = *unswung;
        // Notes outside the pattern length or the page are dropped without counting as off-grid.
        if (u < 0 || u >= pattern->length || u < firstTick || u >= pageEnd)
            continue;
        const int barIndex = barIndexAt(bars, u);
        if (barIndex < 0)
            continue;
        const BarSpan& bar = bars[static_cast<std::size_t>(barIndex)];
        const std::int64_t offset = u - bar.start;
        // Halves away from zero; the offset is never negative here.
        const std::int64_t snapped =
            bar.start + ((offset + stepGridTicks / 2) / stepGridTicks) * stepGridTicks;
        // Example: offset 130 rounds to 240 and lies 110 away, under 120, so it counts; offset 120
        // also rounds to 240 but lies exactly 120 away and is off-grid, as is any start that
        // rounds to the bar's end.
        if (snapped >= bar.end || std::llabs(snapped - u) >= stepGridTicks / 2)
        {
            ++index.offGridCount;
            continue;
        }
        // A snapped tick with no matching column is skipped, again without counting as off-grid.
        const auto column = std::lower_bound(steps.begin(), steps.end(), snapped,
                                             [](const StepColumn& c, std::int64_t t) { return c.tick < t; });
        if (column == steps.end() || column->tick != snapped)
            continue;
        const std::size_t cell =
            static_cast<std::size_t>(row) * stepCount + static_cast<std::size_t>(column - steps.begin());
        // Clamped into 0-127 before narrowing to a byte.
        const auto velocity = static_cast<std::uint8_t>(std::clamp(note.velocity, 0, 127));
        // Later notes in pattern order overwrite the note index, so it ends on the last match
        // while the count and velocities accumulate over all of them.
        index.cellNote[cell] = static_cast<int>(i);
        ++index.cellCount[cell];
        index.cellVelocity[cell] = std::max(index.cellVelocity[cell], velocity);
        // Notes with zero chance leave the audible velocity alone, so a cell of only silent hits
        // keeps 0 there.
        if (note.probability > 0.0f)
            index.cellAudibleVelocity[cell] = std::max(index.cellAudibleVelocity[cell], velocity);
    }
}

float stepColumnX(const StepGridView& view, int step) noexcept
{
    // Steps left of firstVisibleStep give x values left of the grid.
    return static_cast<float>(view.gridArea.getX()) +
           static_cast<float>(step - view.firstVisibleStep) * view.stepWidth;
}

juce::Rectangle<float> stepCellBounds(const StepGridView& view, int visibleRow, int step) noexcept
{
    // The side gap is 12% of the step width capped at 2 px: a 10 px step gets 1.2 px on each side.
    const float gap = std::min(0.12f * view.stepWidth, 2.0f);
    const float x = stepColumnX(view, step) + gap;
    const float y = static_cast<float>(view.gridArea.getY() + visibleRow * view.rowHeight + 3);
    return { x, y, view.stepWidth - 2.0f * gap, static_cast<float>(view.rowHeight - 7) };
}

std::optional<StepCell> stepCellAt(const StepGridView& view, juce::Point<float> point, std::size_t rowCount,
                                   std::size_t stepCount) noexcept
{
    // Zero sizes are rejected here because both are divisors below.
    if (!view.gridArea.toFloat().contains(point) || view.rowHeight <= 0 || view.stepWidth <= 0.0f)
        return std::nullopt;
    const int r = static_cast<int>(point.y - static_cast<float>(view.gridArea.getY())) / view.rowHeight;
    // Rejects the partial row under the last full one: a 100 px grid with 32 px rows has rows 0-2,
    // and y 99 gives r = 3.
    if (r >= std::max(0, view.gridArea.getHeight() / view.rowHeight))
        return std::nullopt;
    const int s = static_cast<int>((point.x - static_cast<float>(view.gridArea.getX())) / view.stepWidth);
    const int rowIndex = r + view.firstVisibleRow;
    const int step = view.firstVisibleStep + s;
    if (rowIndex < 0 || static_cast<std::size_t>(rowIndex) >= rowCount || step < 0 ||
        static_cast<std::size_t>(step) >= stepCount)
        return std::nullopt;
    // Testing against the inset bounds makes points in the gaps between cells miss.
    const auto cell = stepCellBounds(view, r, step);
    if (point.x < cell.getX() || point.y < cell.getY() || point.x >= cell.getRight() ||
        point.y >= cell.getBottom())
        return std::nullopt;
    return StepCell { rowIndex, step };
}

Note newStepHit(const StepColumn& column, const BarSpan& bar, int pitch, int velocity)
{
    Note hit;
    hit.start = column.tick;
    // Example: in a 900-tick bar the column at 720 gets a 180-tick hit.
    hit.length = std::min(stepGridTicks, bar.end - column.tick);
    hit.pitch = pitch;
    hit.velocity = velocity;
    // The remaining fields start neutral: full chance, one ratchet, no swing offset, seed 0.
    hit.locked = false;
    hit.probability = 1.0f;
    hit.ratchets = 1;
    hit.swingOffset = 0;
    hit.variationSeed = 0;
    return hit;
}

int chooseStepRow(const std::vector<int>& rows, const MidiPattern* pattern, bool keep, int previous)
{
    if (rows.empty())
        return -1;
    const auto isRow = [&](int pitch) { return std::find(rows.begin(), rows.end(), pitch) != rows.end(); };
    if (keep && isRow(previous))
        return previous;
    if (pattern != nullptr && !pattern->notes.empty() && isRow(pattern->notes[0].pitch))
        return pattern->notes[0].pitch;
    // The strict comparison keeps the earlier of equally near rows: rows 35 and 37 give 35.
    int best = rows.front();
    for (const int pitch : rows)
        if (std::abs(pitch - 36) < std::abs(best - 36))
            best = pitch;
    return best;
}

int laneVelocityAt(float y, int laneTop, int laneHeight) noexcept
{
    // A lane without height gives 0 instead of dividing by zero.
    if (laneHeight <= 0)
        return 0;
    const double fromBottom = static_cast<double>(laneTop + laneHeight) - static_cast<double>(y);
    // Example: a lane from 100, 127 high, pressed at y 163.5 is 63.5 from the bottom and gives 64;
    // the result is not clamped, so points outside the lane go below 0 or past 127.
    return static_cast<int>(std::lround(fromBottom * 127.0 / laneHeight));
}

std::int64_t playingPatternTick(const Track& track, const MidiPattern& pattern,
                                const std::string& selectedClipId, std::int64_t songTick)
{
    std::int64_t tick = -1;
    // A non-positive length would make the modulo below divide by zero.
    if (pattern.length <= 0)
        return tick;
    for (const auto& clip : track.midiClips)
    {
        if (clip.patternId != pattern.id || clip.muted || songTick < clip.start ||
            songTick >= clip.start + clip.length)
            continue;
        // The position inside the pattern: song tick 1000 in a clip starting at 800 with source
        // offset 100 gives 300.
        const std::int64_t d = songTick + clip.sourceOffset - clip.start;
        if (clip.loop)
            tick = ((d % pattern.length) + pattern.length) % pattern.length;
        else if (d >= 0 && d < pattern.length)
            tick = d;
        // Without a selected match the loop runs on, so the last matching clip wins; a non-looping
        // clip whose position falls outside the pattern leaves the earlier value.
        if (clip.id == selectedClipId)
            break;
    }
    return tick;
}

int playingColumn(const std::vector<StepColumn>& steps, const std::vector<BarSpan>& bars,
                  std::int64_t tick) noexcept
{
    if (steps.empty() || tick < steps.front().tick)
        return -1;
    const auto lastBar = static_cast<std::size_t>(steps.back().bar);
    // A tick at or past the end of the last column's bar, or a bar index beyond the bars, plays no
    // column.
    if (lastBar >= bars.size() || tick >= bars[lastBar].end)
        return -1;
    // The last column starting at or before the tick.
    const auto after = std::upper_bound(steps.begin(), steps.end(), tick,
                                        [](std::int64_t t, const StepColumn& c) { return t < c.tick; });
    return static_cast<int>(after - steps.begin()) - 1;
}

juce::Colour stepMarkColour(juce::Colour fill)
{
    const juce::Colour dark(0xFF161A20);
    const juce::Colour light(0xFFFFFCF7);
    // Alpha is masked off so only the RGB part enters the contrast comparison.
    const auto rgb = [](juce::Colour c) { return c.getARGB() & 0xFFFFFFu; };
    // Ties go to the dark colour.
    return contrastRatio(rgb(dark), rgb(fill)) >= contrastRatio(rgb(light), rgb(fill)) ? dark : light;
}

const char* stepSubBeatLabel(std::int64_t beatTicks, std::int64_t offsetInBeat) noexcept
{
    // Beat starts get no label; the max guards a zero beat length.
    if (offsetInBeat % std::max<std::int64_t>(beatTicks, 1) == 0)
        return nullptr;
    // 960 is the beat length BarSpan::beatTicks gives for denominator 4, four steps per beat;
    // example: offset 480 is the second sixteenth after the beat, labelled "&".
    if (beatTicks == 960)
    {
        const auto sixteenth = offsetInBeat / stepGridTicks;
        return sixteenth == 1 ? "e" : sixteenth == 2 ? "&" : sixteenth == 3 ? "a" : nullptr;
    }
    return "&";
}

int overviewSlotCount(int columns, float cellWidth) noexcept
{
    // Slots are at least 3 px wide, at most 32, no more than the columns and never fewer than 1:
    // 16 columns in 20 px give min(32, 16, 6) = 6.
    return std::max(1, std::min({ 32, columns, static_cast<int>(cellWidth / 3.0f) }));
}

} // namespace quillvane::desktop
